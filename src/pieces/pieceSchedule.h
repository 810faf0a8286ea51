#pragma once

#include "capture/frameRange.h"

#include <cstddef>
#include <vector>

// A capture's frames cut into short pieces, handed to workers one at a time as they free up:
// the costly scenes take ten times as long a frame as the cheap ones, so equal shares per
// worker would leave most of them idle at the end. Pieces last two seconds at most, and are
// shorter when that leaves fewer than four for each worker, down to half a second: a piece
// costs its worker a start-up of its own.
constexpr double longestPieceSeconds = 2.0;
constexpr double shortestPieceSeconds = 0.5;
constexpr int piecesPerJob = 4;

// Consecutive pieces covering the range, all of one length but the last.
std::vector<FrameRange> cutIntoPieces(const FrameRange& frames, int jobs);

// The piece `index` (from 1) of `count` consecutive pieces covering the range, whose frame counts
// differ by one at most, the longer ones first: what --piece K/N renders, so that any scheduler
// with an array index can hand the pieces out. Needs 1 <= index <= count <= frames.count().
FrameRange equalPiece(const FrameRange& frames, std::int64_t index, std::int64_t count);

// The order in which the workers take the pieces: the costliest first, by what a frame of each
// scene costs, so that the last ones handed out are cheap and no worker is left rendering a
// long piece of the cube alone while the others are done.
std::vector<std::size_t> handOutOrder(const std::vector<FrameRange>& pieces);

// The logical cores this process may run on.
int usableCores();

// Worker processes for a capture when --jobs is not given, and the render threads each gets.
int defaultCaptureJobs();
int renderThreadsPerJob(int jobs);
