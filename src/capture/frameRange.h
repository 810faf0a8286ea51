#pragma once

#include "desktop/trackLength.h"

#include <cstdint>

// The video frames of a capture: frame n shows the moment n / fps, and the capture from A to B
// holds the frames with A <= n / fps < B.
struct FrameRange
{
    std::int64_t first = 0;
    std::int64_t end = 0; // one past the last
    int fps = 60;

    std::int64_t count() const { return end - first; }
    double startSeconds() const { return static_cast<double>(first) / fps; }
    double durationSeconds() const { return static_cast<double>(count()) / fps; }
};

// The first frame at or after the track's end, counted exactly from its samples: at 60 fps an
// 86-second track holds frames 0 to 5159.
std::int64_t framesWithinTrack(const TrackLength& track, int fps);
