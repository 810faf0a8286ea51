#pragma once

#include "desktop/demoWindowSettings.h"

#include <SFML/Window/Window.hpp>

#include <iosfwd>

// Opens the demo's window with its GL context current and the entry points loaded: full screen
// in `mode` (1280 x 720 unless --size asks otherwise) with the cursor hidden, or, windowed, a
// window of that size the window manager decorates and lets the user resize. Vertical sync is on
// either way. A compatibility context older than OpenGL 3.3 is asked for again as a core one.
// False, after one line on `errors`, when the context is still too old for the demo: then no GL
// call but the version query has been made.
bool openDemoWindow(sf::Window& window, bool windowed, const sf::VideoMode& mode,
                    std::ostream& errors);
