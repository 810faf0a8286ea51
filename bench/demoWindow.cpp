#include "demoWindow.h"

#include "benchGl.h"
#include "desktop/demoWindow.h"
#include "render/glEntryPoints.h"

#include <SFML/Window/Context.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

void openBenchWindow(sf::RenderWindow& window)
{
    // Nothing can be measured on a context the demo cannot run on.
    if (!openDemoWindow(window, false, demoVideoMode, std::cerr))
        std::exit(1);
    loadBenchGl(sf::Context::getFunction);
    glViewport(0, 0, 1280, 720);
}

void enterAssetsDirectory()
{
    if (chdir(KALEIDOR_ASSETS_DIR) != 0)
        perror(KALEIDOR_ASSETS_DIR);
}
