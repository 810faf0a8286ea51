#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A soundtrack's exact length: whole sample frames at its sample rate.
struct TrackLength
{
    std::uint64_t sampleFrames = 0;
    unsigned sampleRate = 1;

    double seconds() const { return static_cast<double>(sampleFrames) / sampleRate; }
};

// The length of the track at `path`, read without opening any audio device; empty when it cannot
// be read, with the reason in `reason` (the decoder's own words where it gives any).
std::optional<TrackLength> readTrackLength(const std::string& path, std::string& reason);
