#include "windows/windowsDemo.h"

#include "demo/assetLocation.h"
#include "demo/demoStartUp.h"
#include "demo/displayTimeline.h"
#include "demo/frameRateReport.h"
#include "demo/pictureViewport.h"
#include "demo/sceneTimeline.h"
#include "desktop/demoWindow.h"
#include "desktop/screenSize.h"
#include "desktop/windowEvents.h"
#include "render/glEntryPoints.h"
#include "windows/oggTrack.h"
#include "windows/waveOutMusic.h"

#include <SFML/System/Clock.hpp>
#include <SFML/Window/Window.hpp>

#include <cmath>
#include <iostream>
#include <optional>

namespace {

// The soundtrack and the clock it gives: the device's played position while it plays, or,
// without a sound device, the wall clock from the starting moment until the track's length.
class SoundtrackClock
{
public:
    SoundtrackClock(const std::string& path, double fromSeconds) : fromSeconds(fromSeconds)
    {
        std::string reason;
        if (!track.open(path, reason)) {
            // As the desktop: a track that cannot be opened ends the run after its first frame.
            std::cerr << "Failed to open sound file \"" << path << "\" (" << reason << ")"
                      << std::endl;
            return;
        }
        lengthSeconds = static_cast<double>(track.sampleFrames()) / track.sampleRate();
        playing = music.play(track, fromSeconds);
        if (!playing)
            std::cerr << "No audio device: the demo runs without sound." << std::endl;
    }

    double elapsedSeconds() const
    {
        return playing ? music.playedSeconds()
                       : fromSeconds + wallClock.getElapsedTime().asSeconds();
    }

    bool hasEnded() const { return playing ? music.hasEnded() : elapsedSeconds() >= lengthSeconds; }

private:
    double fromSeconds;
    double lengthSeconds = 0.0;
    sf::Clock wallClock;
    OggTrack track;
    WaveOutMusic music;
    bool playing = false;
};

} // namespace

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
    DisplayTimeline timeline;
    startAt(timeline, settings.fromSeconds);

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
        if (settings.steady)
            drawDisplayFrame(timeline,
                             static_cast<std::int64_t>(std::floor(elapsedSeconds * displayRate)));
        else
            stepTimeline(static_cast<float>(elapsedSeconds), timeline.sceneState);
        window.display();
        if (soundtrack.hasEnded())
            closeRequested = true;
        reportFrameRate(frameCount, lastReportMs, frameRateClock.getElapsedTime().asMilliseconds(),
                        std::cout);
    }
    return 0;
}
