#pragma once

#include "encoding/videoFormats.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What the command line asks for. With no arguments: the full-screen demo, exactly as ever.
struct CommandLine
{
    enum class Mode { demo, capture, join };
    Mode mode = Mode::demo;

    // The demo
    bool windowed = false;
    bool steady = false;
    // --size, given: the demo asks the display for width x height, or with "desktop" for the
    // desktop's own mode. Not given: 1280 x 720, as ever.
    bool sizeGiven = false;
    bool desktopSize = false;

    // Any mode: where the assets are read from, and the moment to start at
    std::optional<std::filesystem::path> assets;
    std::optional<double> fromSeconds;

    // The demo's window or screen mode, and the capture's frames
    int width = 1280;
    int height = 720;

    // Capture and join
    std::filesystem::path output;
    std::optional<double> toSeconds;
    int fps = 60;
    // --codec, or --lossless for ffv1; nothing: the container's standard one.
    std::optional<VideoCodec> codec;
    std::optional<int> crf;
    bool noAudio = false;
    bool quiet = false;
    std::optional<int> jobs;
    // --piece K/N: only the K-th (from 1) of N consecutive pieces of the range, for --join
    struct Piece
    {
        std::int64_t index = 1;
        std::int64_t count = 1;
    };
    std::optional<Piece> piece;
    // --piece 1/N without --no-audio: the first piece carries the soundtrack of the whole range,
    // encoded while the pieces render, so the join only copies it.
    bool soundtrackInFirstPiece = false;
    bool softwareGl = false; // --gl software: Mesa's llvmpipe even where there is a GPU
    std::vector<std::filesystem::path> pieces;
    bool worker = false; // a piece of a parallel capture: frame counts on standard output
    // --plan: the capture's settings resolved and printed for a script, and nothing made
    bool plan = false;
};

// The command line, or the exit code when the run ends here: 0 after --help or --version
// (printed on `out`), 2 after a usage error (one line on `err`).
struct ParsedCommandLine
{
    std::optional<CommandLine> command;
    int exitCode = 0;
};

// The largest frame rate a capture takes, and the most worker processes.
constexpr int largestCaptureFps = 240;
constexpr int mostCaptureJobs = 256;

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                   std::ostream& err);

// The program's own command line, the words after its name: --help and --version on standard
// output, a usage error on standard error.
ParsedCommandLine parseProgramArguments(int argumentCount, const char* const* arguments);

// The program's version, as --version prints it.
const char* kaleidorVersion();
