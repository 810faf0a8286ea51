/*
 * Builds a Resized event from the window's current size and passes it through the ordinary event
 * handler.
 */
#include "desktop/firstSizeEvent.h"

#include "desktop/windowEvents.h"

#include <SFML/Window/Event.hpp>

void handleFirstSizeEvent(const sf::Window& window, sf::Vector2u screenSize)
{
    sf::Event event{};
    event.type = sf::Event::Resized;
    event.size.width = window.getSize().x;
    event.size.height = window.getSize().y;
    handleWindowEvent(event, screenSize);
}
