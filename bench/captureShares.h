#pragma once

#include <vector>

// A way to share the cores among a capture's processes.
struct CoreShare
{
    int jobs;
    int renderThreads;
};

// The shares measured when none are given: jobs cores / 3, cores / 2, cores and 2 x cores, each
// with 1, 2 and cores / jobs render threads, and the default.
std::vector<CoreShare> sharesToMeasure(int cores);

// Captures the whole demo at 1280 x 720 with each share, in an order that turns round each
// repetition; then each scene alone with the default share; then the whole demo at 3840 x 2160
// once with the default share and once with cores / 3 workers of three threads, the default
// before this one. Prints the tables on standard output.
int runAndPrintCaptureShares(std::vector<CoreShare> shares, int repetitions);
