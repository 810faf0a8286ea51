#pragma once

#include <SFML/Window/ContextSettings.hpp>
#include <SFML/Window/VideoMode.hpp>

// The demo's window: 1280 x 720 at 32 bits per pixel.
inline const sf::VideoMode demoVideoMode(1280, 720, 32);

// Depth 32, stencil 1, 4 samples, OpenGL 3.3 with no core or debug flag: a compatibility
// profile.
sf::ContextSettings demoContextSettings();
