#pragma once

#include "pieces/pieceJoin.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The pieces in order, stream-copied into `output` by ffmpeg's concat demuxer with the audio
// cut, the comment and the chapters (see joinArguments). The concat demuxer decodes a frame of each
// piece it opens to learn its pixel format, one piece after the other, and a key frame of the
// sprites costs 15 to 35 ms: 3 s for the 127 pieces of a capture on 15 cores, while the other
// cores wait. So many pieces are joined first in about √N groups at once, into `folder`, and
// the join then opens about 2√N in turn. False, with one line in `error`.
bool concatenatePieces(const std::vector<Piece>& pieces, const std::filesystem::path& folder,
                       const std::filesystem::path& output, VideoContainer container,
                       const std::optional<AudioCut>& audio, const std::string& comment,
                       const std::vector<Chapter>& chapters, std::string& error);

// How many groups `pieces` pieces in `container` are joined in first; 1 for a join in one go.
// Matroska and WebM count in milliseconds, so their pieces join in one go: a second join would
// round each frame's time once more.
std::size_t concatGroupCount(std::size_t pieces, std::optional<VideoContainer> container);
