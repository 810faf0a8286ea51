#include "pieces/pieceSchedule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <sched.h>

namespace {

// CPU seconds that two seconds of the demo take to capture at 1280 x 720 in one process with one
// render thread, from 0 s on, less the second of start-up each capture took: measured, each
// stretch apart. The fields cost 4-21, the approach to the cube up to 26, its orbit 37, the
// credits under 3.
constexpr std::array<double, 43> twoSecondCosts = {
    12.1, 17.5, 21.6, 16.3, 11.3, 9.4,  13.1, 17.2, 10.7, 5.5, //
    7.5,  7.3,  7.5,  7.3,  7.5,  7.8,  8.0,  7.8,  7.3,  7.6, //
    11.3, 7.1,  4.5,  4.4,  22.4, 26.2, 23.8, 16.8, 9.4,  4.7, //
    37.4, 37.3, 36.6, 36.2, 36.6, 37.9, 37.9, 20.5, 2.7,  2.7, //
    2.7,  2.6,  2.5,                                           //
};

} // namespace

double estimatedFrameCost(std::int64_t frame, int fps)
{
    const auto stretch = static_cast<std::size_t>(std::max<std::int64_t>(0, frame) / (2 * fps));
    return twoSecondCosts[std::min(stretch, twoSecondCosts.size() - 1)] / (2.0 * fps);
}

std::vector<FrameRange> cutIntoPieces(const FrameRange& frames, int jobs)
{
    const auto longest = std::max<std::int64_t>(1, std::llround(longestPieceSeconds * frames.fps));
    std::vector<double> costs;
    for (std::int64_t n = frames.first; n < frames.end; ++n)
        costs.push_back(estimatedFrameCost(n, frames.fps));
    double left = std::accumulate(costs.begin(), costs.end(), 0.0);
    const double shares = double(sharesPerJob) * std::max(1, jobs);

    std::vector<FrameRange> pieces;
    std::size_t first = 0;
    while (first < costs.size()) {
        const double wanted = std::max(left / shares, cheapestPieceSeconds);
        std::size_t end = first;
        double cost = 0;
        while (end < costs.size() && std::int64_t(end - first) < longest && cost < wanted)
            cost += costs[end++];
        // No sliver after the last piece: it takes what would cost less than a piece.
        if (left - cost < cheapestPieceSeconds) {
            end = costs.size();
            cost = left;
        }
        pieces.push_back(
            {frames.first + std::int64_t(first), frames.first + std::int64_t(end), frames.fps});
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
