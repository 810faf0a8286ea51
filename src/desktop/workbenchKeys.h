#pragma once

#include <SFML/Window/Event.hpp>

// What a key asks of the live demo in a window, where it is also a workbench for the people who
// change it. The full-screen demo asks nothing of these keys.
struct WorkbenchAction
{
    enum class Kind {
        none,
        togglePause, // Space: the picture and the music stop, or go on
        seekBy,      // Left, Right: 1 s back or on; with Shift, 10 s
        seekTo,      // Home: 0 s; 1 to 6: the start of that scene
        stepFrames,  // ',' and '.', while paused: one 60 Hz frame back or on
    };
    Kind kind = Kind::none;
    double seconds = 0.0;
    int frames = 0;
};

WorkbenchAction workbenchActionForKey(const sf::Event::KeyEvent& key);

// The moment each scene starts at, for the keys 1 to 6.
inline constexpr double sceneStartSeconds[] = {0.0, 20.0, 40.0, 48.0, 60.0, 75.0};
