#pragma once

#include "capture/frameRange.h"
#include "cli/commandLine.h"
#include "cli/runPlan.h"
#include "encoding/encoderArguments.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The comment a piece written with --no-audio carries: which frames it holds, at what rate.
std::string pieceComment(const FrameRange& frames);
std::optional<FrameRange> parsePieceComment(const std::string& comment);

// Joins the pieces in order into `output` with ffmpeg, stream-copying the video, and adds the
// audio cut, which should match the pieces' frames (soundtrackCut): encoded at the join, or
// copied when it is encoded already. Without audio the result carries the piece comment of
// all its frames instead. The pieces follow each other without a gap. Writes
// atomically: on failure `output` is untouched. Returns 0, or 1 with one line on standard error.
struct Piece
{
    std::filesystem::path file;
    FrameRange frames;
};
int joinPieces(const std::vector<Piece>& pieces, const std::filesystem::path& output,
               const std::optional<AudioCut>& audio);

// The soundtrack's stretch that goes with the frames; nothing without a track.
std::optional<AudioCut> soundtrackCut(const std::optional<std::filesystem::path>& track,
                                      const FrameRange& frames);

// Puts the pieces in the order of their frames, whatever order they were named in. Returns ""
// when they follow each other at one rate, or else one line naming the frames missing between
// two pieces or held by two.
std::string orderPieces(std::vector<Piece>& pieces);

// kaleidor --join FILE PIECE...: reads each piece's frames from its comment, checks that its
// video holds that many, and joins the pieces in the order of their frames.
int runJoin(const CommandLine& command, const RunPlan& plan);
