/*
 * Bounds how finely a range is cut: 150 frames at a fewest of 60 make 2 pieces.
 */
#include "capture/pieceLength.h"

#include <algorithm>

std::int64_t fewestPieceFrames(const std::optional<CodecLevel>& level, int fps)
{
    return level ? std::max(1, fps) : 1;
}

std::int64_t mostPiecesOf(const FrameRange& frames, std::int64_t fewestFrames)
{
    return std::max<std::int64_t>(1, frames.count() / std::max<std::int64_t>(1, fewestFrames));
}
