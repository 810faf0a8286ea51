#pragma once

#include <SFML/Graphics/RenderWindow.hpp>

// The demo's own full-screen window and context, with the benchmark's extra entry points and
// the demo's viewport.
void openBenchWindow(sf::RenderWindow& window);

// Working directory with the demo's assets, which it opens by bare file names.
void enterAssetsDirectory();
