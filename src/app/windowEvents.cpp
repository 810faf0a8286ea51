/*
 * Applies the window library's queued events to the window and the GL state. A resize calls into
 * GL, so the window's context must be current on the calling thread.
 */
#include "app/windowEvents.h"

#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"

void handleWindowEvent(sf::Window& window, const sf::Event& event)
{
    switch (event.type) {
    case sf::Event::Closed:
        window.close();
        break;
    case sf::Event::KeyPressed:
        if (event.key.code == sf::Keyboard::Escape)
            window.close();
        break;
    case sf::Event::Resized:
        updateProjection(event.size.width, event.size.height);
        // Follows the projection, so both are fitted to the same new size.
        glViewport(0, 0, static_cast<GLsizei>(event.size.width),
                   static_cast<GLsizei>(event.size.height));
        break;
    default:
        break;
    }
}

void drainWindowEvents(sf::Window& window)
{
    // After a close the next poll returns false, so a close ends the drain.
    sf::Event event;
    while (window.pollEvent(event))
        handleWindowEvent(window, event);
}
