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

// The piece `index` (from 1) of `count` consecutive pieces covering the range, whose frame counts
// differ by one at most, the longer ones first: what --piece K/N renders, so that any scheduler
// with an array index can hand the pieces out. Needs 1 <= index <= count <= frames.count().
FrameRange equalPiece(const FrameRange& frames, std::int64_t index, std::int64_t count);
