#pragma once

#include "capture/captureCostModel.h"
#include "capture/frameRange.h"

#include <optional>
#include <vector>

// A capture's frames cut into pieces, which the workers take in time order as they free up, each
// worker living on from one piece to its next. A frame of the cube costs twenty times one of the
// credits, so the pieces are cut by what their frames cost to render, each a share of the cost
// still left after it starts: long at first, shorter and shorter towards the end, so that the
// workers run out of work close together instead of one finishing a long piece alone.
constexpr int sharesPerJob = 2; // a piece costs 1 / (sharesPerJob * jobs) of what is left
constexpr double cheapestPieceSeconds = 1.0; // CPU time: a piece still costs an encoder's start
constexpr double longestPieceSeconds = 10.0; // of video

// Consecutive pieces covering the costs' range in time order. Each costs at least
// cheapestPieceSeconds of CPU time but the only piece of a range that costs less, and holds at
// least fewestFrames but the only piece of a shorter range: a second of frames for a stream that
// keeps a level's rate, whose every piece starts with its encoder's buffer nine tenths full, so
// that no second of the joined stream holds two such starts.
std::vector<FrameRange> cutIntoPieces(const CaptureCosts& costs, int jobs,
                                      std::int64_t fewestFrames = 1);

// The logical cores this process may run on.
int usableCores();

// Worker processes for a capture on `cores` when --jobs is not given, and the render threads
// each of `jobs` workers gets.
int captureJobsFor(int cores);
int renderThreadsFor(int cores, int jobs);

// The encoder threads of a worker: as many as it renders with (LP_NUM_THREADS, which its capture
// sets), at least one. ffmpeg's own choice, a thread and a half per core of the machine, holds
// 2.3 GB of frames at 3840 x 2160, more than a worker's share of memory.
int workerEncoderThreads();

// The same for the cores of this machine.
int defaultCaptureJobs();
int renderThreadsPerJob(int jobs);
