#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct OggVorbis_File;

// An Ogg Vorbis file decoded by libvorbisfile into interleaved 16-bit samples: its format, its
// exact length, and its samples from any frame on.
class OggTrack
{
public:
    OggTrack();
    ~OggTrack();
    OggTrack(const OggTrack&) = delete;
    OggTrack& operator=(const OggTrack&) = delete;

    // False, with the reason in `reason`, when the file is missing, not a regular file, or not
    // Ogg Vorbis that the decoder can read.
    bool open(const std::string& path, std::string& reason);

    unsigned channels() const { return channelCount; }
    unsigned sampleRate() const { return rate; }
    std::uint64_t sampleFrames() const { return frames; }

    bool seekToFrame(std::uint64_t frame);

    // Decodes up to `frameCount` frames into `samples` (channels() samples a frame); returns the
    // frames written, 0 at the end of the track or at damage the decoder cannot pass.
    std::size_t read(std::int16_t* samples, std::size_t frameCount);

private:
    std::unique_ptr<OggVorbis_File> file;
    unsigned channelCount = 0;
    unsigned rate = 0;
    std::uint64_t frames = 0;
};
