#pragma once

#include "capture/frameRange.h"
#include "encoding/codecLevels.h"

#include <cstdint>
#include <optional>

// The fewest frames each piece of a capture holds, however its pieces are cut (by its workers
// here, or by --piece K/N for a farm), but the only piece of a shorter range: a second of them
// for a stream that keeps a level's rate caps, whose every piece starts with its encoder's
// buffer nine tenths full (see cutIntoPieces in pieces/pieceSchedule.h), else one.
std::int64_t fewestPieceFrames(const std::optional<CodecLevel>& level, int fps);

// The most pieces the frames can be cut into, each holding fewestFrames: one at least.
std::int64_t mostPiecesOf(const FrameRange& frames, std::int64_t fewestFrames);
