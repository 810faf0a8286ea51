#include "desktop/playbackClock.h"

PlaybackClock::PlaybackClock(double startSeconds) : base(startSeconds) {}

double PlaybackClock::seconds() const
{
    // Summed as the run has always summed its start moment and its clock's float seconds.
    return isPaused ? base : base + sinceBase.getElapsedTime().asSeconds();
}

void PlaybackClock::pause()
{
    if (isPaused)
        return;
    base = seconds();
    isPaused = true;
}

void PlaybackClock::resume()
{
    if (!isPaused)
        return;
    sinceBase.restart();
    isPaused = false;
}

void PlaybackClock::jumpTo(double seconds)
{
    base = seconds;
    sinceBase.restart();
}
