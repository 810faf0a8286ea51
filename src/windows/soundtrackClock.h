#pragma once

#include "windows/oggTrack.h"
#include "windows/waveOutMusic.h"

#include <SFML/System/Clock.hpp>

#include <string>

// The soundtrack and the clock it gives: the device's played position while it plays, or,
// without a sound device, the wall clock from the starting moment until the track's length. A
// track that cannot be opened has no length: as on the desktop, its run ends after one frame.
class SoundtrackClock
{
public:
    // Opens the track and starts it `fromSeconds` into it; a failure is one line on stderr.
    SoundtrackClock(const std::string& path, double fromSeconds);

    double elapsedSeconds() const;
    bool hasEnded() const;

private:
    double fromSeconds;
    double lengthSeconds = 0.0;
    sf::Clock wallClock;
    OggTrack track;
    // Declared after the track it reads, so it stops first.
    WaveOutMusic music;
    bool playing = false;
};
