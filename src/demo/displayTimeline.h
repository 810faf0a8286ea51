#pragma once

#include <cstdint>

// The timeline as a 60 Hz display steps it. Display frame m shows the moment m / 60, taken from
// the integer m and never summed from steps, and carries the state after frames 0 to m - 1.
// Lets a run start late, a capture draw every frame however slow the machine, and a steady run
// follow the clock, all with the state a 60 Hz display would have.
constexpr int displayRate = 60;

struct DisplayTimeline
{
    std::int64_t nextFrame = 0; // the display frame the next advance makes
    int sceneState = 0;         // which one-time scene set-up has run
    int lastScene = 1;          // the scene of the last frame advanced
};

// The moment display frame m shows, in seconds.
float displayMoment(std::int64_t frame);

// The first frame, at `rate` frames a second, whose moment n / rate is at or after `seconds`.
std::int64_t firstFrameAt(double seconds, int rate);

// The first display frame whose moment is at or after this many seconds.
std::int64_t firstDisplayFrameAt(double seconds);

// The display frame a video frame at `fps` frames a second shows: the last one whose moment is
// at or before the video frame's moment.
std::int64_t displayFrameOfVideoFrame(std::int64_t videoFrame, int fps);

// Advances the state through the display frames before `frame`, drawing none of them.
void advanceUntil(DisplayTimeline& timeline, std::int64_t frame);

// A run that starts at `seconds` finds the state a 60 Hz display would have reached by then,
// camera uploaded (none before frame 0). Returns the first display frame at or after `seconds`.
std::int64_t startAt(DisplayTimeline& timeline, double seconds);

// A seek or a replay during a run: everything the frames so far have moved is put back as it is
// before the first frame (the pass clock at 0, the camera the identity, and the camera uniform
// the GL's zeros that the run's first pass draws with), then the run starts at `seconds` as
// startAt does. Returns the first display frame at or after `seconds`.
std::int64_t restartAt(DisplayTimeline& timeline, double seconds);

// Draws display frame `frame` as a 60 Hz display shows it: the frames before it are advanced
// without drawing, the camera of the frame before is uploaded, since a pass draws with the
// camera of the frame before its own (frame 0 has none: the camera is still the GL's zeros),
// and then the frame is advanced and drawn. A frame already drawn is drawn again unchanged, as
// a display or video faster than 60 Hz needs.
void drawDisplayFrame(DisplayTimeline& timeline, std::int64_t frame);
