/*
 * Joins two sources of time: the device's position while music plays, and the wall clock when
 * paused or without a device. Pausing copies the heard moment into the wall clock, and resuming or
 * jumping starts the music from there if it was closed.
 */
#include "windows/soundtrackClock.h"

#include <iostream>

SoundtrackClock::SoundtrackClock(const std::string& path, double fromSeconds)
    : wallClock(fromSeconds)
{
    std::string reason;
    if (!track.open(path, reason)) {
        std::cerr << "Failed to open sound file \"" << path << "\" (" << reason << ")" << std::endl;
        return;
    }
    trackLength = static_cast<double>(track.sampleFrames()) / track.sampleRate();
    // Set before playFrom, which does nothing while it is false; if it is false afterwards, the
    // device refused.
    deviceWorks = true;
    playFrom(fromSeconds);
    if (!deviceWorks)
        std::cerr << "No audio device: the demo runs without sound." << std::endl;
}

void SoundtrackClock::playFrom(double seconds)
{
    music.reset();
    if (!deviceWorks)
        return;
    music.emplace();
    if (!music->play(track, seconds)) {
        music.reset();
        deviceWorks = false;
    }
}

double SoundtrackClock::seconds() const
{
    return music && !isPaused ? music->playedSeconds() : wallClock.seconds();
}

bool SoundtrackClock::hasEnded() const
{
    if (isPaused)
        return false;
    return music ? music->hasEnded() : seconds() >= trackLength;
}

void SoundtrackClock::pause()
{
    // A second pause must not move the held moment.
    if (isPaused)
        return;
    // Held where it is heard; the device keeps what it has queued.
    const double heard = seconds();
    if (music)
        music->pause();
    wallClock.pause();
    wallClock.jumpTo(heard);
    isPaused = true;
}

void SoundtrackClock::resume()
{
    if (!isPaused)
        return;
    isPaused = false;
    // With no music, either a jump closed it during the pause, or there is no device and playFrom
    // returns at once, leaving the wall clock to run.
    wallClock.resume();
    if (music)
        music->resume();
    else
        playFrom(wallClock.seconds());
}

void SoundtrackClock::jumpTo(double seconds)
{
    wallClock.jumpTo(seconds);
    // Moved while paused, the device goes: the resume plays from the new moment.
    if (isPaused)
        music.reset();
    else if (music)
        music->moveTo(seconds);
    else
        playFrom(seconds);
}
