#pragma once

#include "capture/frameRange.h"
#include "capture/runOutcome.h"
#include "cli/commandLine.h"
#include "desktop/trackLength.h"

#include <filesystem>
#include <optional>
#include <ostream>

// What a run works from, settled before any window, file or process is made.
struct RunPlan
{
    // Empty: the working directory, by bare file names.
    std::filesystem::path assetsDirectory;
    std::filesystem::path trackPath;
    // Empty when the soundtrack cannot be read; a capture is then silent and needs --to.
    std::optional<TrackLength> track;
    // The video frames of a capture: with --piece, those of the one piece.
    FrameRange frames;
    // The first piece's: the whole range, whose soundtrack it carries for the join.
    std::optional<FrameRange> soundtrackFrames;
    // A capture's: as asked for, or the container's standard one.
    VideoCodec codec = VideoCodec::h264;
    // The level a capture's stream declares and keeps, from its size and frame rate: nothing for
    // a codec without levels.
    std::optional<CodecLevel> level;
};

// Finds the assets and the soundtrack's length and checks the moments asked for against it. A
// moment past the track's end, an empty range, more pieces than the range holds (a frame each, or
// for a codec with rate caps a second each), or a capture that needs a length it cannot have, or
// a size and rate beyond the codec's highest level, gets one line on `err` and no plan: a usage
// error.
std::optional<RunPlan> planRun(const CommandLine& command, std::ostream& err);
