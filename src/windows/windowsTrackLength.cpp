// The soundtrack's length on Windows, from the decoder that plays it.
#include "desktop/trackLength.h"
#include "windows/oggTrack.h"

std::optional<TrackLength> readTrackLength(const std::string& path, std::string& reason)
{
    OggTrack track;
    if (!track.open(path, reason))
        return std::nullopt;
    return TrackLength{track.sampleFrames(), track.sampleRate()};
}
