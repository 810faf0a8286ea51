#pragma once

#include "desktop/demoWindowSettings.h"

#include <SFML/Window/Window.hpp>

// Opens the demo's window with its GL context current and the entry points loaded: full screen
// in `mode` (1280 x 720 unless --size asks otherwise) with the cursor hidden, or, windowed, a
// window of that size the window manager decorates and lets the user resize. Vertical sync is on
// either way.
void openDemoWindow(sf::Window& window, bool windowed, const sf::VideoMode& mode = demoVideoMode);
