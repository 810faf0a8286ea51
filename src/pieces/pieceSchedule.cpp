#include "pieces/pieceSchedule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sched.h>

std::vector<FrameRange> cutIntoPieces(const CaptureCosts& costs, int jobs,
                                      std::int64_t fewestFrames)
{
    const std::int64_t fewest = std::max<std::int64_t>(1, fewestFrames);
    const FrameRange& frames = costs.frames();
    const auto longest = std::max<std::int64_t>(1, std::llround(longestPieceSeconds * frames.fps));
    double left = costs.total();
    const double shares = double(sharesPerJob) * std::max(1, jobs);

    std::vector<FrameRange> pieces;
    std::int64_t first = frames.first;
    while (first < frames.end) {
        const double wanted = std::max(left / shares, cheapestPieceSeconds);
        // The first end at which the piece costs what is wanted, within the longest.
        std::int64_t end = costs.boundaryReaching(costs.costOf(frames.first, first) + wanted);
        const std::int64_t last = std::min(frames.end, first + std::max(longest, fewest));
        end = std::clamp(end, std::min(first + fewest, last), last);
        double cost = costs.costOf(first, end);
        // No sliver after the last piece: it takes what would cost less than a piece, or hold
        // fewer frames.
        if (left - cost < cheapestPieceSeconds || frames.end - end < fewest) {
            end = frames.end;
            cost = left;
        }
        pieces.push_back({first, end, frames.fps});
        left -= cost;
        first = end;
    }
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

int captureJobsFor(int cores)
{
    // One worker of one render thread per core: llvmpipe shades and bins the vertices on the
    // calling thread alone, so a worker's extra render threads sit idle for most of a frame.
    return std::max(1, cores);
}

int renderThreadsFor(int cores, int jobs)
{
    return std::max(1, cores / std::max(1, jobs));
}

int workerEncoderThreads()
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    if (threads == nullptr)
        return 1;
    return std::clamp(std::atoi(threads), 1, 256);
}

int defaultCaptureJobs()
{
    return captureJobsFor(usableCores());
}

int renderThreadsPerJob(int jobs)
{
    return renderThreadsFor(usableCores(), jobs);
}
