#pragma once

#include "capture/captureSettings.h"
#include "capture/frameRange.h"
#include "encoding/encoderArguments.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The comment a piece written with --no-audio carries: which frames it holds, at what rate,
// and for the first piece of a farm, up to which frame the soundtrack it carries reaches.
struct PieceTag
{
    FrameRange frames;
    std::optional<std::int64_t> soundtrackEnd;
};
std::string pieceComment(const PieceTag& tag);
std::optional<PieceTag> parsePieceComment(const std::string& comment);

// Joins the pieces in order into `output` with ffmpeg, stream-copying the video, and adds the
// audio cut (soundtrackCut): encoded at the join, or copied when it is encoded already. The
// file carries `comment` (a piece comment, or none) and the chapters of the joined frames
// (sceneChapters), as a capture of them in one go would. The pieces follow each other without a
// gap. Writes atomically: on failure `output` is untouched. Returns 0, or 1 with one line on
// standard error.
struct Piece
{
    std::filesystem::path file;
    FrameRange frames;
    std::optional<std::int64_t> soundtrackEnd; // as its tag says
};
int joinPieces(const std::vector<Piece>& pieces, const std::filesystem::path& output,
               const std::optional<AudioCut>& audio, const std::string& comment,
               const std::vector<Chapter>& chapters);

// The soundtrack's stretch that goes with the frames; nothing without a track.
std::optional<AudioCut> soundtrackCut(const std::optional<std::filesystem::path>& track,
                                      const FrameRange& frames);

// The soundtrack a capture of these frames puts in its file: their own cut, the whole range's
// for the first piece of several, or nothing for a silent piece or without a track.
std::optional<AudioCut> capturedSoundtrack(const CaptureSettings& settings,
                                           const FrameRange& frames);

// The comment a capture of these frames puts in its file: a piece's tag for a piece, and none
// for a video with its sound.
std::string capturedComment(const CaptureSettings& settings, const FrameRange& frames);

// The soundtrack the first of the ordered pieces carries for all of them, as a cut to copy
// into `output`; nothing when it carries none, reaches elsewhere or is of a codec the output
// cannot hold.
std::optional<AudioCut> carriedSoundtrack(const std::vector<Piece>& pieces,
                                          const std::filesystem::path& output);

// Puts the pieces in the order of their frames, whatever order they were named in. Returns ""
// when they follow each other at one rate, or else one line naming the frames missing between
// two pieces or held by two.
std::string orderPieces(std::vector<Piece>& pieces);

// What a join makes: the pieces joined into `output`, with the sound cut from `soundtrack`
// unless the first piece carries it; nothing: a silent video, whatever the pieces carry.
struct JoinSettings
{
    std::filesystem::path output;
    std::vector<std::filesystem::path> pieces;
    std::optional<std::filesystem::path> soundtrack;
};

// kaleidor --join FILE PIECE...: reads each piece's frames from its comment, checks that its
// video holds that many, and joins the pieces in the order of their frames. A silent video is
// tagged as a piece of its frames, as a capture of them with --no-audio is.
int runJoin(const JoinSettings& settings);
