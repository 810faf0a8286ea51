#pragma once

// What the call marker (support/callMarker) recorded of one run of the real program.
#include <filesystem>
#include <string>
#include <vector>

struct MarkedCall
{
    std::string name;                   // "swap", "glViewport", "alcCloseDevice", ...
    std::vector<std::string> arguments; // as the marker wrote them
    double seconds = 0;                 // CLOCK_MONOTONIC right after the call
};

// Environment entries that preload the call marker into the program, recording into logPath;
// with framesOnStdout each buffer swap also writes "frame" on the program's standard output.
// Libraries already preloaded (the sanitized pass keeps its own) stay preloaded.
std::vector<std::string> callMarkerEnvironment(const std::filesystem::path& logPath,
                                               bool framesOnStdout = false);

// Every line of the log, in the order the calls returned.
std::vector<MarkedCall> readCallLog(const std::filesystem::path& logPath);

// The calls of one name, in order.
std::vector<MarkedCall> callsNamed(const std::vector<MarkedCall>& calls, const std::string& name);

// Seconds on the call marker's clock, for comparing the test's own moments with the log's.
double monotonicSeconds();
