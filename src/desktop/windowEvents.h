#pragma once

#include <SFML/Window/Event.hpp>
#include <SFML/Window/Window.hpp>

#include <functional>

// Escape and the close request ask to end the run; a resize refits the projection and viewport
// (resizePicture, with the screen's own size). Returns whether the event asks to end the run.
bool handleWindowEvent(const sf::Event& event, sf::Vector2u screenSize = {});

// Handles the pending events in arrival order, up to one that asks to end the run; returns
// whether one did. The window itself stays open: closing it in SFML ends the GL context, and
// the rest of the frame and the shader program's teardown still need it. Every other key
// pressed goes to `otherKey`, when there is one.
using KeyHandler = std::function<void(const sf::Event::KeyEvent& key)>;
bool drainWindowEvents(sf::Window& window, sf::Vector2u screenSize = {},
                       const KeyHandler& otherKey = {});
