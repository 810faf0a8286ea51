#include "demoWindow.h"

#include "benchGl.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "render/textureLoading.h"

#include <cstdio>
#include <unistd.h>

void openDemoWindow(sf::RenderWindow& window)
{
    sf::ContextSettings settings;
    settings.depthBits = 32;
    settings.stencilBits = 1;
    settings.antialiasingLevel = 4;
    settings.majorVersion = 3;
    settings.minorVersion = 3;
    window.create(sf::VideoMode(1280, 720, 32), "Kaleidor", sf::Style::Fullscreen, settings);
    window.setVerticalSyncEnabled(true);
    window.setMouseCursorVisible(false);
    loadGlEntryPoints();
    loadBenchGl();
    glViewport(0, 0, 1280, 720);
}

void startDemoRenderer(unsigned program)
{
    ballTexture = loadTexture("pallo1.png");
    creditsTexture = loadTexture("authors.png");
    initRenderer(program);
    glGetError();
}

void enterAssetsDirectory()
{
    if (chdir(KALEIDOR_ASSETS_DIR) != 0)
        perror(KALEIDOR_ASSETS_DIR);
}
