#include "windows/windowsDemo.h"

#include "demo/assetLocation.h"
#include "demo/frameRateReport.h"
#include "desktop/firstSizeEvent.h"
#include "desktop/liveScreen.h"
#include "desktop/windowEvents.h"
#include "desktop/workbench.h"
#include "render/glEntryPoints.h"
#include "windows/soundtrackClock.h"

#include <SFML/System/Clock.hpp>
#include <SFML/Window/Window.hpp>

#include <iostream>
#include <memory>
#include <optional>

int runWindowsDemo(const LiveDemoSettings& settings)
{
    // Goes last, after the music and the workbench.
    const auto screen = openLiveScreen<sf::Window>(settings);
    if (!screen)
        return 1;
    // Windows sends no size event when the window appears, as X11 does.
    handleFirstSizeEvent(screen->window, screen->size);

    // The frame-rate line counts real seconds, whatever the sound device does.
    sf::Clock frameRateClock;
    int frameCount = 0;
    int lastReportMs = 0;
    SoundtrackClock soundtrack(assetPath(settings.assetsDirectory, "velmorine.ogg"),
                               settings.fromSeconds);
    const std::unique_ptr<Workbench> workbench =
        workbenchForRun(settings, screen->timeline, soundtrack, screen->shaders);
    const KeyHandler keys = workbenchKeys(workbench.get());

    // A close request lets its frame run to the end; the window goes last, after the teardown.
    bool closeRequested = false;
    while (screen->window.isOpen() && !closeRequested) {
        double elapsedSeconds = soundtrack.seconds();
        closeRequested = drainWindowEvents(screen->window, screen->size, keys);
        if (workbench) {
            // A key may have sent the clock elsewhere, or stopped it.
            elapsedSeconds = soundtrack.seconds();
            workbench->reloadChangedShaders();
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        screen->timeline.drawFrame(static_cast<float>(elapsedSeconds));
        screen->window.display();
        if (soundtrack.hasEnded())
            closeRequested = true;
        reportFrameRate(frameCount, lastReportMs, frameRateClock.getElapsedTime().asMilliseconds(),
                        std::cout);
        if (workbench)
            workbench->frameShown(screen->window);
    }
    return 0;
}
