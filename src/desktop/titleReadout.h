#pragma once

#include <SFML/System/Clock.hpp>
#include <SFML/Window/Window.hpp>

#include <string>

// The window's title as a readout for whoever works on the demo, in UTF-8:
// "Kaleidor — 63.20 s · cube orbit · 41 FPS", with "paused" in place of the frame rate while
// the picture is held (its frames are the same one drawn again).
std::string readoutTitle(double seconds, int scene, int framesPerSecond, bool paused);

// Puts the readout in the window's title about four times a second, and at once when asked
// (after a pause or a seek), with the frame rate counted over the last second or so.
class TitleReadout
{
public:
    // Counts one frame drawn; shows the readout when it is due.
    void frameDrawn(sf::Window& window, double seconds, int scene, bool paused);
    // Shows the readout at the next frame, due or not.
    void showSoon() { refreshNow = true; }

private:
    sf::Clock sinceShown;
    sf::Clock sinceCounted;
    int framesCounted = 0;
    int framesPerSecond = 0;
    bool refreshNow = true;
};
