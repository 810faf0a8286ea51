#include "demoWindow.h"

#include "app/demoWindowSettings.h"
#include "benchGl.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "render/textureLoading.h"

#include <cstdio>
#include <unistd.h>

void openDemoWindow(sf::RenderWindow& window)
{
    window.create(demoVideoMode, "Kaleidor", sf::Style::Fullscreen, demoContextSettings());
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
