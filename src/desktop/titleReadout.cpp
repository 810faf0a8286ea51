/*
 * Counts drawn frames into a rate and writes it, with the moment and the scene, into the window's
 * title. frameDrawn is called once for each frame and keeps two clocks: one closes the counting
 * period, the other spaces out the title changes.
 */
#include "desktop/titleReadout.h"

#include "demo/sceneTimeline.h"

#include <SFML/System/String.hpp>

#include <cmath>
#include <cstdio>

namespace {

constexpr float readoutSeconds = 0.25f;
constexpr float countingSeconds = 1.0f;

} // namespace

std::string readoutTitle(double seconds, int scene, int framesPerSecond, bool paused)
{
    char moment[32];
    std::snprintf(moment, sizeof moment, "%.2f s", seconds);
    std::string title = "Kaleidor \u2014 ";
    title += moment;
    title += " \u00b7 ";
    title += sceneName(scene);
    title += " \u00b7 ";
    title += paused ? "paused" : std::to_string(framesPerSecond) + " FPS";
    return title;
}

void TitleReadout::frameDrawn(sf::Window& window, double seconds, int scene, bool paused)
{
    ++framesCounted;
    const float counted = sinceCounted.getElapsedTime().asSeconds();
    // Until the first second is full, the frames so far give the rate.
    if (counted >= countingSeconds || framesPerSecond == 0) {
        // The floor of a millisecond keeps a first frame drawn at once from dividing by zero. 41
        // frames in 1.02 s come to 40.2, shown as 40.
        framesPerSecond = static_cast<int>(std::lround(framesCounted / std::max(counted, 1e-3f)));
        if (counted >= countingSeconds) {
            framesCounted = 0;
            sinceCounted.restart();
        }
    }
    // The frame is already counted by now, so skipped title changes do not lower the rate.
    if (!refreshNow && sinceShown.getElapsedTime().asSeconds() < readoutSeconds)
        return;
    refreshNow = false;
    sinceShown.restart();
    const std::string title = readoutTitle(seconds, scene, framesPerSecond, paused);
    window.setTitle(sf::String::fromUtf8(title.begin(), title.end()));
}
