/*
 * Wraps a libvorbisfile decoder behind open, seek and read. A successful open hands the C stream
 * to the decoder and fills in the format and length; seekToFrame then moves the decoder, and each
 * read goes on from where the last one stopped. Without a decoder, seeking fails and reading gives
 * 0 frames.
 */
#include "windows/oggTrack.h"

#include "render/assetFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vorbis/vorbisfile.h>

namespace {

std::string decoderReason(int code)
{
    switch (code) {
    case OV_ENOTVORBIS:
        return "not Ogg Vorbis";
    case OV_EVERSION:
        return "a Vorbis version this decoder does not know";
    case OV_EBADHEADER:
        return "damaged Vorbis headers";
    default:
        return "unreadable Ogg Vorbis";
    }
}

} // namespace

OggTrack::OggTrack() = default;

OggTrack::~OggTrack()
{
    if (file)
        ov_clear(file.get());
}

bool OggTrack::open(const std::string& path, std::string& reason)
{
    // Reading a FIFO or a device could wait for ever; only regular files reach the decoder.
    if (!isMissingOrRegularFile(path)) {
        reason = "not a regular file";
        return false;
    }
    std::FILE* const stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    // On success the decoder owns the stream and closes it with ov_clear; on failure it is ours.
    auto opening = std::make_unique<OggVorbis_File>();
    // The decoder fills a separate object, so a failed open leaves the member empty and the
    // destructor has nothing to clear.
    const int opened = ov_open_callbacks(stream, opening.get(), nullptr, 0, OV_CALLBACKS_DEFAULT);
    if (opened != 0) {
        std::fclose(stream);
        reason = decoderReason(opened);
        return false;
    }
    // From here the destructor closes the stream, which is why the early return below has no
    // fclose.
    file = std::move(opening);
    // The total is negative for a stream that cannot seek, so such a stream is refused here too.
    const vorbis_info* const info = ov_info(file.get(), -1);
    const ogg_int64_t total = ov_pcm_total(file.get(), -1);
    if (info == nullptr || info->channels < 1 || info->rate < 1 || total < 0) {
        reason = "a stream without a length";
        return false;
    }
    channelCount = static_cast<unsigned>(info->channels);
    rate = static_cast<unsigned>(info->rate);
    frames = static_cast<std::uint64_t>(total);
    return true;
}

bool OggTrack::seekToFrame(std::uint64_t frame)
{
    return file && ov_pcm_seek(file.get(), static_cast<ogg_int64_t>(frame)) == 0;
}

std::size_t OggTrack::read(std::int16_t* samples, std::size_t frameCount)
{
    if (!file || channelCount == 0)
        return 0;
    const std::size_t frameBytes = channelCount * sizeof(std::int16_t);
    char* const bytes = reinterpret_cast<char*>(samples);
    const std::size_t wanted = frameCount * frameBytes;
    std::size_t written = 0;
    // One ov_read may give far less than asked, so the loop goes on until the buffer is full. For
    // 4410 stereo frames, frameBytes is 4 and wanted is 17640; after a first answer of 4096 bytes,
    // 13544 are still asked for.
    while (written + frameBytes <= wanted) {
        int section = 0;
        // The arguments after the size ask for little-endian, two-byte, signed samples.
        const long got = ov_read(file.get(), bytes + written, static_cast<int>(wanted - written), 0,
                                 sizeof(std::int16_t), 1, &section);
        // A hole in the data is skipped; the end and other damage end the track.
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            break;
        written += static_cast<std::size_t>(got);
    }
    return written / frameBytes;
}
