#include "desktop/liveDemo.h"

#include "demo/assetLocation.h"
#include "demo/demoStartUp.h"
#include "demo/displayTimeline.h"
#include "demo/frameRateReport.h"
#include "demo/pictureViewport.h"
#include "demo/sceneTimeline.h"
#include "desktop/demoWindow.h"
#include "desktop/displayCheck.h"
#include "desktop/musicEnd.h"
#include "desktop/musicPlayback.h"
#include "desktop/windowEvents.h"
#include "render/glEntryPoints.h"

#include <SFML/Audio/Music.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Clock.hpp>

#include <cmath>
#include <iostream>
#include <optional>

namespace {

// Catches the state up with the clock in 60 Hz steps and draws only the last of them; on a
// display faster than 60 Hz a frame may find no step due and shows the last one again.
void stepWithTheClock(DisplayTimeline& timeline, float elapsedSeconds)
{
    drawDisplayFrame(timeline,
                     static_cast<std::int64_t>(std::floor(double(elapsedSeconds) * displayRate)));
}

} // namespace

int runLiveDemo(const LiveDemoSettings& settings)
{
    if (!displayIsUsable())
        return 1;
    const std::optional<sf::VideoMode> mode =
        videoModeForDisplay(settings.size, settings.windowed, std::cerr);
    if (!mode)
        return 1;

    // Destroyed in reverse order: the music, then the shader program, then the window.
    sf::RenderWindow window;
    openDemoWindow(window, settings.windowed, *mode);
    // The picture keeps its proportions, with black bars on a screen of others.
    const sf::Vector2u screenSize(mode->width, mode->height);
    const auto shaders =
        startDemoRenderer(settings.assetsDirectory, fitPicture(screenSize.x, screenSize.y));

    // A late start finds the state a 60 Hz display would have reached, camera uploaded.
    DisplayTimeline timeline;
    startAt(timeline, settings.fromSeconds);

    // The clock starts before the music opens, so the timeline runs a little ahead of it.
    sf::Clock demoClock;
    const sf::Time startOffset = sf::seconds(static_cast<float>(settings.fromSeconds));
    int frameCount = 0;
    int lastReportMs = 0;
    std::optional<sf::Music> music;
    const sf::Time trackLength =
        startMusic(music, assetPath(settings.assetsDirectory, "velmorine.ogg"), startOffset);

    // A close request lets its frame run to the end; the window goes last, after the teardown.
    bool closeRequested = false;
    while (window.isOpen() && !closeRequested) {
        const float elapsedSeconds =
            static_cast<float>(settings.fromSeconds + demoClock.getElapsedTime().asSeconds());
        closeRequested = drainWindowEvents(window, screenSize);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (settings.steady)
            stepWithTheClock(timeline, elapsedSeconds);
        else
            stepTimeline(elapsedSeconds, timeline.sceneState);
        window.display();
        if (musicHasEnded(music, trackLength, startOffset + demoClock.getElapsedTime()))
            closeRequested = true;
        reportFrameRate(frameCount, lastReportMs, demoClock.getElapsedTime().asMilliseconds(),
                        std::cout);
    }
    return 0;
}
