#include "capture/workerMemoryEstimate.h"

#include <algorithm>

namespace {

// The figures are a straight line through the peaks at three sizes, which came within 5 % of
// each; a tenth more keeps the estimate above every peak measured.
constexpr double margin = 1.1;

} // namespace

std::uint64_t captureWorkerMemory(VideoCodec codec, int width, int height, int threads)
{
    const WorkerMemory& figures = codecRow(codec).workerMemory;
    const double pixels = double(width) * double(height);
    const double bytes =
        margin * (figures.fixedMegabytes * 1e6 + figures.bytesPerPixel * pixels +
                  figures.bytesPerPixelEachThreadMore * pixels * double(std::max(threads, 1) - 1));
    return static_cast<std::uint64_t>(bytes);
}

std::uint64_t captureCoordinatorMemory()
{
    // The program's own process once its context is gone, and the soundtrack's encoder.
    return 250'000'000;
}
