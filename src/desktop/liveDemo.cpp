#include "desktop/liveDemo.h"

#include "demo/assetLocation.h"
#include "demo/frameRateReport.h"
#include "desktop/displayCheck.h"
#include "desktop/firstSizeEvent.h"
#include "desktop/liveScreen.h"
#include "desktop/liveTimeline.h"
#include "desktop/musicEnd.h"
#include "desktop/musicPlayback.h"
#include "desktop/musicSoundtrack.h"
#include "desktop/playbackClock.h"
#include "desktop/windowEvents.h"
#include "desktop/workbench.h"
#include "render/glEntryPoints.h"

#include <SFML/Audio/Music.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Clock.hpp>

#include <iostream>
#include <memory>
#include <optional>

int runLiveDemo(const LiveDemoSettings& settings)
{
    if (!displayIsUsable())
        return 1;
    // Goes last, after the music and the workbench.
    const auto screen = openLiveScreen<sf::RenderWindow>(settings);
    if (!screen)
        return 1;
    sf::RenderWindow& window = screen->window;
    LiveTimeline& timeline = screen->timeline;
    // X11 sends no first Resized event to a window made again, as openDemoWindow makes one with
    // a core profile when the first context was too old: its size is handled here instead.
    if ((window.getSettings().attributeFlags & sf::ContextSettings::Core) != 0)
        handleFirstSizeEvent(window, screen->size);

    // The clock starts before the music opens, so the timeline runs a little ahead of it.
    PlaybackClock playback(settings.fromSeconds);
    sf::Clock demoClock;
    int frameCount = 0;
    int lastReportMs = 0;
    std::optional<sf::Music> music;
    const sf::Time trackLength =
        startMusic(music, assetPath(settings.assetsDirectory, "velmorine.ogg"),
                   sf::seconds(static_cast<float>(settings.fromSeconds)));

    MusicSoundtrack soundtrack(playback, music, trackLength);
    const std::unique_ptr<Workbench> workbench =
        workbenchForRun(settings, timeline, soundtrack, screen->shaders);
    const KeyHandler keys = workbenchKeys(workbench.get());

    // A close request lets its frame run to the end; the window goes last, after the teardown.
    bool closeRequested = false;
    while (window.isOpen() && !closeRequested) {
        float elapsedSeconds = static_cast<float>(playback.seconds());
        closeRequested = drainWindowEvents(window, screen->size, keys);
        if (workbench) {
            // A key may have sent the clock elsewhere, or stopped it.
            elapsedSeconds = static_cast<float>(playback.seconds());
            workbench->reloadChangedShaders();
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        timeline.drawFrame(elapsedSeconds);
        window.display();
        if (musicHasEnded(music, trackLength, sf::seconds(static_cast<float>(playback.seconds()))))
            closeRequested = true;
        reportFrameRate(frameCount, lastReportMs, demoClock.getElapsedTime().asMilliseconds(),
                        std::cout);
        if (workbench)
            workbench->frameShown(window);
    }
    return 0;
}
