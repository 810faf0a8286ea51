/*
 * Sorts window events into those that end the run, those that refit the picture and the keys left
 * for the caller's handler.
 */
#include "desktop/windowEvents.h"

#include "desktop/pictureResize.h"

bool handleWindowEvent(const sf::Event& event, sf::Vector2u screenSize)
{
    switch (event.type) {
    case sf::Event::Closed:
        return true;
    case sf::Event::KeyPressed:
        return event.key.code == sf::Keyboard::Escape;
    case sf::Event::Resized:
        resizePicture(event.size.width, event.size.height, screenSize);
        return false;
    default:
        return false;
    }
}

bool drainWindowEvents(sf::Window& window, sf::Vector2u screenSize, const KeyHandler& otherKey)
{
    sf::Event event;
    while (window.pollEvent(event)) {
        if (handleWindowEvent(event, screenSize))
            return true;
        // Escape has already returned above, so the handler never gets it. Calling an empty
        // std::function would throw, hence the test.
        if (otherKey && event.type == sf::Event::KeyPressed)
            otherKey(event.key);
    }
    return false;
}
