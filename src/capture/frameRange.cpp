#include "capture/frameRange.h"

#include <algorithm>

std::int64_t framesWithinTrack(const TrackLength& track, int fps)
{
    // Frames n with n / fps < samples / rate, that is n < samples * fps / rate, rounded up.
    const auto scaled = static_cast<std::int64_t>(track.sampleFrames) * fps;
    return (scaled + track.sampleRate - 1) / track.sampleRate;
}

FrameRange equalPiece(const FrameRange& frames, std::int64_t index, std::int64_t count)
{
    // The first `rest` pieces hold one frame more; no product here can overflow.
    const std::int64_t length = frames.count() / count;
    const std::int64_t rest = frames.count() % count;
    const auto startOf = [&](std::int64_t piece) {
        return frames.first + piece * length + std::min(piece, rest);
    };
    return {startOf(index - 1), startOf(index), frames.fps};
}
