#pragma once

#include <SFML/System/Vector2.hpp>

// A resize of the demo's window to width x height. At the screen's own size (the mode or size the
// window was opened in) the 16:9 picture goes in its place there, with black bars where the
// screen's proportions differ; at any other size it is refitted to fill the window. Either way
// the projection is refitted to the picture, then the viewport set. At 1280 x 720, or on any 16:9
// screen, both come to the same: the whole window.
void resizePicture(unsigned width, unsigned height, sf::Vector2u screenSize);
