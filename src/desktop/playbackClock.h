#pragma once

#include <SFML/System/Clock.hpp>

// The moment of the demo the live run shows, in seconds: it runs with the wall clock from the
// moment the run starts at, stands still while paused, and jumps where a seek sends it.
class PlaybackClock
{
public:
    explicit PlaybackClock(double startSeconds);

    double seconds() const;
    bool paused() const { return isPaused; }

    void pause();
    void resume();
    void jumpTo(double seconds);

private:
    sf::Clock sinceBase;
    double base;
    bool isPaused = false;
};
