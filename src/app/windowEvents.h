#pragma once

#include <SFML/Window/Event.hpp>
#include <SFML/Window/Window.hpp>

// Escape and the close request close the window; a resize refits the projection and viewport.
void handleWindowEvent(sf::Window& window, const sf::Event& event);

// Handles every pending event in arrival order.
void drainWindowEvents(sf::Window& window);
