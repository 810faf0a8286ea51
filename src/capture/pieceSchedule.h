#pragma once

#include "capture/frameRange.h"

#include <vector>

// A capture's frames cut into short pieces, handed to workers one at a time as they free up:
// the costly scenes take ten times as long a frame as the cheap ones, so equal shares per
// worker would leave most of them idle at the end.
constexpr double pieceSeconds = 2.0;

// Consecutive pieces covering the range, each pieceSeconds long but the last.
std::vector<FrameRange> cutIntoPieces(const FrameRange& frames);

// The logical cores this process may run on.
int usableCores();

// Worker processes for a capture when --jobs is not given, and the render threads each gets.
int defaultCaptureJobs();
int renderThreadsPerJob(int jobs);
