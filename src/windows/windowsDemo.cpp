#include "windows/windowsDemo.h"

#include "demo/assetLocation.h"
#include "demo/demoStartUp.h"
#include "demo/frameRateReport.h"
#include "demo/pictureViewport.h"
#include "desktop/demoWindow.h"
#include "desktop/liveTimeline.h"
#include "desktop/screenSize.h"
#include "desktop/windowEvents.h"
#include "render/glEntryPoints.h"
#include "windows/soundtrackClock.h"

#include <SFML/System/Clock.hpp>
#include <SFML/Window/Window.hpp>

#include <iostream>
#include <optional>

int runWindowsDemo(const LiveDemoSettings& settings)
{
    const std::optional<sf::VideoMode> mode =
        videoModeForDisplay(settings.size, settings.windowed, std::cerr);
    if (!mode)
        return 1;

    // Destroyed in reverse order: the music, then the shader program, then the window.
    sf::Window window;
    openDemoWindow(window, settings.windowed, *mode);
    // The picture keeps its proportions, with black bars on a screen of others.
    const sf::Vector2u screenSize(mode->width, mode->height);
    const auto shaders =
        startDemoRenderer(settings.assetsDirectory, fitPicture(screenSize.x, screenSize.y));

    // A late start finds the state a 60 Hz display would have reached, camera uploaded.
    LiveTimeline timeline(settings.steady, settings.fromSeconds);

    // The frame-rate line counts real seconds, whatever the sound device does.
    sf::Clock frameRateClock;
    int frameCount = 0;
    int lastReportMs = 0;
    const SoundtrackClock soundtrack(assetPath(settings.assetsDirectory, "velmorine.ogg"),
                                     settings.fromSeconds);

    // A close request lets its frame run to the end; the window goes last, after the teardown.
    bool closeRequested = false;
    while (window.isOpen() && !closeRequested) {
        const double elapsedSeconds = soundtrack.elapsedSeconds();
        closeRequested = drainWindowEvents(window, screenSize);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        timeline.drawFrame(static_cast<float>(elapsedSeconds));
        window.display();
        if (soundtrack.hasEnded())
            closeRequested = true;
        reportFrameRate(frameCount, lastReportMs, frameRateClock.getElapsedTime().asMilliseconds(),
                        std::cout);
    }
    return 0;
}
