#pragma once

#include <SFML/Graphics/RenderWindow.hpp>

// Opens the demo's window with its GL context current and the entry points loaded: full screen
// 1280 x 720 with the cursor hidden, or, windowed, a 1280 x 720 window the window manager
// decorates and lets the user resize. Vertical sync is on either way.
void openDemoWindow(sf::RenderWindow& window, bool windowed);
