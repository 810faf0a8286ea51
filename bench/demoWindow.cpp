/*
 * Opens the demo's window, then loads the benchmark's GL functions, which needs that window's
 * context, and enters the assets directory on request.
 */
#include "demoWindow.h"

#include "benchGl.h"
#include "desktop/demoWindow.h"
#include "render/glEntryPoints.h"

#include <SFML/Window/Context.hpp>

#include <cstdio>
#include <unistd.h>

void openBenchWindow(sf::RenderWindow& window)
{
    openDemoWindow(window, false);
    loadBenchGl(sf::Context::getFunction);
    glViewport(0, 0, 1280, 720);
}

void enterAssetsDirectory()
{
    if (chdir(KALEIDOR_ASSETS_DIR) != 0)
        perror(KALEIDOR_ASSETS_DIR);
}
