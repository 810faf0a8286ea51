#pragma once

#include "capture/frameRange.h"
#include "encoding/encoderArguments.h"

#include <filesystem>
#include <optional>
#include <string>

// What a capture makes, resolved once where the command line is read: the rooms below it take
// this value, so a test or a benchmark can build one by hand.
struct CaptureSettings
{
    std::filesystem::path output;
    VideoContainer container = VideoContainer::mp4;
    VideoCodec codec = VideoCodec::h264; // one the container takes
    std::optional<int> crf;              // nothing: the codec's standard one
    // The level the stream declares and keeps (see codecLevels.h); nothing: the codec has none.
    std::optional<CodecLevel> level;
    int width = 1280;
    int height = 720;
    // The video frames; of a piece, those of the one piece.
    FrameRange frames;
    // Empty: the working directory, by bare file names.
    std::filesystem::path assetsDirectory;
    // The soundtrack the sound is cut from; nothing for a silent video.
    std::optional<std::filesystem::path> soundtrack;
    // A piece for a later join: silent but for the first one, and tagged with its frames.
    bool piece = false;
    // The first piece's soundtrack: that of the whole range, carried for the join.
    std::optional<FrameRange> soundtrackFrames;
    // Nothing: as many worker processes as suit the cores.
    std::optional<int> jobs;
    // Why not even one worker fits in the memory the capture may use: it stops with this line
    // once the size is known to be one the GL takes, before any frame.
    std::optional<std::string> memoryShort;
    bool softwareGl = false; // llvmpipe even where there is a GPU
    bool quiet = false;      // errors only, no progress
    bool worker = false;     // a piece of a parallel capture: frame counts on standard output
};
