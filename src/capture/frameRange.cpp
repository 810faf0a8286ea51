#include "capture/frameRange.h"

std::int64_t framesWithinTrack(const TrackLength& track, int fps)
{
    // Frames n with n / fps < samples / rate, that is n < samples * fps / rate, rounded up.
    const auto scaled = static_cast<std::int64_t>(track.sampleFrames) * fps;
    return (scaled + track.sampleRate - 1) / track.sampleRate;
}
