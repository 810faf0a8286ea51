#pragma once

#include <SFML/System/Vector2.hpp>
#include <SFML/Window/Window.hpp>

// The size event a window system sends when the window appears, for the ones that send none.
// X11 reports the new window's size at once, and its first Resized event is what fits the
// projection to the 16:9 picture; SFML's Win32 window (and Wine's) reports nothing until a real
// resize, which would leave the start-up projection's 4:3 on screen for the whole run. Called
// once, before the first frame, it handles a Resized event of the window's real client size as
// the frame loop handles one: the projection, the viewport and the picture's place.
void handleFirstSizeEvent(const sf::Window& window, sf::Vector2u screenSize);
