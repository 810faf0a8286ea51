#include "farmOnPaper.h"

#include "alternatingMedian.h"
#include "capture/captureCostModel.h"
#include "farmHosts.h"
#include "pieces/pieceSchedule.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int machineCores = 15;
constexpr int piecesPerMachine = 2;
constexpr FrameRange wholeDemo{0, 86 * 60, 60};

// What the model takes from measurement (bench/RESULTS.md, "Pieces of equal cost, each on its
// host's cores"): the whole demo's CPU time at 15 workers on a quiet machine, for its whole
// process tree; the join of the pieces, which copies streams only (0.6 s for six pieces at
// 1280 x 720, 2.4 s at 3840 x 2160); and what each piece costs beyond its frames in wall time,
// its workers' start-up and its own join: cutting the demo into six pieces cost 7 % more at
// 1280 x 720 on five cores, about 1.6 s a piece on a quiet machine.
struct Measured
{
    const char* size;
    int width;
    int height;
    double wholeCpuSeconds;
    double joinSeconds;
};
constexpr Measured sizes[] = {{"1280 × 720", 1280, 720, 571, 0.6},
                              {"3840 × 2160", 3840, 2160, 2495, 2.4}};
constexpr double pieceStartSeconds = 1.6;

// A piece on one machine: its start, then its frames cut for the machine's workers, each taking
// the next as it frees up; `scale` turns the model's CPU seconds into a core's wall seconds.
double pieceWall(const Measured& size, const FrameRange& piece, double scale)
{
    const CaptureCosts costs(piece, size.width, size.height);
    std::vector<double> walls;
    for (const FrameRange& part : cutIntoPieces(costs, machineCores))
        walls.push_back(costs.costOf(part.first, part.end) * scale);
    return pieceStartSeconds + handedOutWall(walls, machineCores);
}

double farmWall(const Measured& size, int machines, double scale)
{
    const CaptureCosts costs(wholeDemo, size.width, size.height);
    const std::int64_t count =
        std::min<std::int64_t>(std::int64_t(machines) * piecesPerMachine, wholeDemo.count());
    std::vector<double> pieces;
    for (std::int64_t k = 1; k <= count; ++k)
        pieces.push_back(pieceWall(size, costPiece(costs, k, count), scale));
    return handedOutWall(pieces, machines) + size.joinSeconds;
}

} // namespace

int runAndPrintFarmOnPaper()
{
    const int machineCounts[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
    std::printf("| machines (%d cores) |", machineCores);
    for (const int machines : machineCounts)
        std::printf(" %d |", machines);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < std::size(machineCounts); ++i)
        std::printf("---:|");
    std::printf("\n");
    for (const Measured& size : sizes) {
        const double scale =
            size.wholeCpuSeconds / CaptureCosts(wholeDemo, size.width, size.height).total();
        const double plain = pieceWall(size, wholeDemo, scale);
        std::printf("| %s, s |", size.size);
        std::vector<double> walls;
        for (const int machines : machineCounts) {
            walls.push_back(farmWall(size, machines, scale));
            std::printf(" %s |", fixed(walls.back(), 1).c_str());
        }
        std::printf("\n| %s, against one machine's plain %s s |", size.size,
                    fixed(plain, 0).c_str());
        for (const double wall : walls)
            std::printf(" %s × |", fixed(plain / wall, 1).c_str());
        std::printf("\n");
    }
    return 0;
}
