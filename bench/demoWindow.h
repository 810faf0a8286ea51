#pragma once

#include <SFML/Graphics/RenderWindow.hpp>

// The demo's own window and context: full screen 1280 x 720, depth 32, stencil 1, 4 samples,
// a compatibility-profile 3.3 context, vertical sync on, cursor hidden; then the entry points
// (the demo's and the benchmark's) and the viewport.
void openDemoWindow(sf::RenderWindow& window);

// The demo's start-up after its shader program is built, in its order: textures, then the
// renderer set-up with all the buffers.
void startDemoRenderer(unsigned program);

// Working directory with the demo's assets, which it opens by bare file names.
void enterAssetsDirectory();
