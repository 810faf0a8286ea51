#include "windows/windowsDemo.h"

#include "demo/assetLocation.h"
#include "demo/frameRateReport.h"
#include "desktop/firstSizeEvent.h"
#include "desktop/liveScreen.h"
#include "desktop/windowEvents.h"
#include "render/glEntryPoints.h"
#include "windows/soundtrackClock.h"

#include <SFML/System/Clock.hpp>
#include <SFML/Window/Window.hpp>

#include <iostream>
#include <optional>

int runWindowsDemo(const LiveDemoSettings& settings)
{
    // Goes last, after the music.
    const auto screen = openLiveScreen<sf::Window>(settings);
    if (!screen)
        return 1;
    // Windows sends no size event when the window appears, as X11 does.
    handleFirstSizeEvent(screen->window, screen->size);

    // The frame-rate line counts real seconds, whatever the sound device does.
    sf::Clock frameRateClock;
    int frameCount = 0;
    int lastReportMs = 0;
    const SoundtrackClock soundtrack(assetPath(settings.assetsDirectory, "velmorine.ogg"),
                                     settings.fromSeconds);

    // A close request lets its frame run to the end; the window goes last, after the teardown.
    bool closeRequested = false;
    while (screen->window.isOpen() && !closeRequested) {
        const double elapsedSeconds = soundtrack.elapsedSeconds();
        closeRequested = drainWindowEvents(screen->window, screen->size);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        screen->timeline.drawFrame(static_cast<float>(elapsedSeconds));
        screen->window.display();
        if (soundtrack.hasEnded())
            closeRequested = true;
        reportFrameRate(frameCount, lastReportMs, frameRateClock.getElapsedTime().asMilliseconds(),
                        std::cout);
    }
    return 0;
}
