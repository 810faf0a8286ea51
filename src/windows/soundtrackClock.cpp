#include "windows/soundtrackClock.h"

#include <iostream>

SoundtrackClock::SoundtrackClock(const std::string& path, double fromSeconds)
    : fromSeconds(fromSeconds)
{
    std::string reason;
    if (!track.open(path, reason)) {
        std::cerr << "Failed to open sound file \"" << path << "\" (" << reason << ")" << std::endl;
        return;
    }
    lengthSeconds = static_cast<double>(track.sampleFrames()) / track.sampleRate();
    playing = music.play(track, fromSeconds);
    if (!playing)
        std::cerr << "No audio device: the demo runs without sound." << std::endl;
}

double SoundtrackClock::elapsedSeconds() const
{
    return playing ? music.playedSeconds() : fromSeconds + wallClock.getElapsedTime().asSeconds();
}

bool SoundtrackClock::hasEnded() const
{
    return playing ? music.hasEnded() : elapsedSeconds() >= lengthSeconds;
}
