#include "desktop/windowEvents.h"

#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"

bool handleWindowEvent(const sf::Event& event)
{
    switch (event.type) {
    case sf::Event::Closed:
        return true;
    case sf::Event::KeyPressed:
        return event.key.code == sf::Keyboard::Escape;
    case sf::Event::Resized:
        updateProjection(event.size.width, event.size.height);
        glViewport(0, 0, static_cast<GLsizei>(event.size.width),
                   static_cast<GLsizei>(event.size.height));
        return false;
    default:
        return false;
    }
}

bool drainWindowEvents(sf::Window& window)
{
    sf::Event event;
    while (window.pollEvent(event))
        if (handleWindowEvent(event))
            return true;
    return false;
}
