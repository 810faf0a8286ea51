#include "capture/pieceSchedule.h"

#include <algorithm>
#include <cmath>
#include <sched.h>

std::vector<FrameRange> cutIntoPieces(const FrameRange& frames, int jobs)
{
    const auto longest = std::max<std::int64_t>(1, std::llround(longestPieceSeconds * frames.fps));
    const auto shortest =
        std::max<std::int64_t>(1, std::llround(shortestPieceSeconds * frames.fps));
    const std::int64_t wanted = std::int64_t{piecesPerJob} * std::max(1, jobs);
    const std::int64_t pieceFrames =
        std::clamp<std::int64_t>((frames.count() + wanted - 1) / wanted, shortest, longest);
    std::vector<FrameRange> pieces;
    for (std::int64_t first = frames.first; first < frames.end; first += pieceFrames)
        pieces.push_back({first, std::min(first + pieceFrames, frames.end), frames.fps});
    return pieces;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

int defaultCaptureJobs()
{
    // Four render threads a worker: on 16 cores, 4 workers captured the whole demo in 0.6 x the
    // time of 1 worker with all 16 threads and 0.76 x that of 2 (bench/RESULTS.md).
    return std::max(1, usableCores() / 4);
}

int renderThreadsPerJob(int jobs)
{
    return std::max(1, usableCores() / std::max(1, jobs));
}
