#include "pieces/pieceSchedule.h"

#include "app/sceneTimeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <sched.h>

namespace {

// What llvmpipe spends on a frame of each scene, relative: the inverse of the frames a second
// that a whole-demo capture at four jobs made in each (bench/RESULTS.md).
constexpr std::array<double, creditsScene> sceneFrameCost = {1 / 15.7, 1 / 22.4, 1 / 24.9,
                                                             1 / 12.4, 1 / 6.1,  1 / 47.5};

double estimatedCost(const FrameRange& piece)
{
    double cost = 0;
    for (std::int64_t frame = piece.first; frame < piece.end; ++frame)
        cost += sceneFrameCost[sceneAt(static_cast<float>(double(frame) / piece.fps)) - 1];
    return cost;
}

} // namespace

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

FrameRange equalPiece(const FrameRange& frames, std::int64_t index, std::int64_t count)
{
    // The first `rest` pieces hold one frame more; no product here can overflow.
    const std::int64_t length = frames.count() / count;
    const std::int64_t rest = frames.count() % count;
    const auto startOf = [&](std::int64_t piece) {
        return frames.first + piece * length + std::min(piece, rest);
    };
    return {startOf(index - 1), startOf(index), frames.fps};
}

std::vector<std::size_t> handOutOrder(const std::vector<FrameRange>& pieces)
{
    std::vector<double> cost;
    for (const FrameRange& piece : pieces)
        cost.push_back(estimatedCost(piece));
    std::vector<std::size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable: pieces of equal cost keep their order in time.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    return order;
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
    // Three render threads a worker: on 16 cores, 5 workers captured the whole demo in 259 s,
    // against 308 s for 4 workers, 310 s for 8 and 535 s for 1 with all 16 (bench/RESULTS.md).
    return std::max(1, usableCores() / 3);
}

int renderThreadsPerJob(int jobs)
{
    return std::max(1, usableCores() / std::max(1, jobs));
}
