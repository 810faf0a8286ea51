#pragma once

#include "desktop/trackLength.h"

#include <filesystem>
#include <optional>
#include <string>

// One run of the real program, `kaleidor --capture` into an .mp4 in a folder of the benchmark's.
struct ProgramCapture
{
    std::string size = "1280x720";
    double from = 0;
    std::optional<double> to; // the track's end when not given
    int jobs = 1;
    int renderThreads = 0; // LP_NUM_THREADS for every process; 0: the capture's own share
};

struct CaptureSpent
{
    double wall = 0;      // from the start to the reaped exit
    double cpu = 0;       // of the program and everything it ran, each reaped by its parent
    double peakBytes = 0; // the largest sum of resident memory over the whole tree at one time
    double load = 0;      // the machine's one-minute load average at the end
    double workers = 0;   // the mean number of worker processes alive over the capture
};

// Runs it at 60 fps with ALSOFT_DRIVERS=null and --quiet, and removes the video afterwards.
// Nothing, with one line on standard error, when the capture fails.
std::optional<CaptureSpent> runProgramCapture(const ProgramCapture& capture,
                                              const std::filesystem::path& folder);

// A fresh folder under the temporary directory for the captures' videos; nothing, with one line
// on standard error, when it cannot be made.
std::optional<std::filesystem::path> makeBenchFolder();

// The length of the demo's soundtrack in the assets; nothing, with one line on standard error,
// when it cannot be read.
std::optional<TrackLength> demoTrackLength();

// The machine's one-minute load average, 0 when it cannot be read.
double loadAverage();

// The CPU seconds of every child reaped so far, and of everything they reaped.
double childrenCpuSeconds();
