// Kaleidor: start-up, the frame loop, teardown.
#include "app/demoWindowSettings.h"
#include "app/displayCheck.h"
#include "app/frameRateReport.h"
#include "app/musicEnd.h"
#include "app/musicPlayback.h"
#include "app/sceneTimeline.h"
#include "app/windowEvents.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"
#include "render/shaderProgram.h"
#include "render/spritePasses.h"
#include "render/textureLoading.h"

#include <SFML/Audio/Music.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Clock.hpp>

#include <iostream>
#include <optional>

int main()
{
    if (!displayIsUsable())
        return 1;

    // Destroyed in reverse order: the music, then the shader program, then the window.
    sf::RenderWindow window(demoVideoMode, "Kaleidor", sf::Style::Fullscreen,
                            demoContextSettings());
    window.setVerticalSyncEnabled(true);
    window.setMouseCursorVisible(false);

    loadGlEntryPoints();
    glViewport(0, 0, 1280, 720);
    ShaderProgram shaders("vertex_shd.vert", "frag_shd.frag");
    ballTexture = loadTexture("pallo1.png");
    creditsTexture = loadTexture("authors.png");
    initRenderer(shaders.program);
    glGetError();

    // The clock starts before the music opens, so the timeline runs a little ahead of it.
    sf::Clock demoClock;
    int frameCount = 0;
    int lastReportMs = 0;
    int sceneState = 0;
    std::optional<sf::Music> music;
    const sf::Time trackLength = startMusic(music, "velmorine.ogg");

    // A close request lets its frame run to the end; the window goes last, after the teardown.
    bool closeRequested = false;
    while (window.isOpen() && !closeRequested) {
        const float elapsedSeconds = demoClock.getElapsedTime().asSeconds();
        closeRequested = drainWindowEvents(window);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        stepTimeline(elapsedSeconds, sceneState);
        window.display();
        if (musicHasEnded(music, trackLength, demoClock.getElapsedTime()))
            closeRequested = true;
        reportFrameRate(frameCount, lastReportMs, demoClock.getElapsedTime().asMilliseconds(),
                        std::cout);
    }
    return 0;
}
