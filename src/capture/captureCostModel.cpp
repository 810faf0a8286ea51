#include "capture/captureCostModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct StretchCost
{
    double at1280x720;
    double at3840x2160;
};

// CPU seconds that each two seconds of the demo, from 0 s on, take to capture at 60 fps into
// .mp4 in one process with one render thread, its encoder included, less the capture's start-up
// (0.8 s, 2.0 s): measured at both sizes with `scripts/run-bench.sh --stretch-costs`, six
// captures at once on the shared 15-core machine (bench/RESULTS.md). Load inflates them alike,
// and a cut goes by their ratios. At 1280 x 720 the fields cost 7-34 s, the approach to the cube
// up to 42, its orbit 60, the credits 4; at 3840 x 2160 the fields cost four to six times as
// much, the cube three times, the credits nine times.
constexpr std::array<StretchCost, 43> measuredStretchCosts = {{
    {18.20, 84.24},  {27.43, 106.01}, {33.61, 120.66}, {25.10, 95.60},  //
    {18.34, 73.31},  {14.72, 66.56},  {19.00, 88.15},  {26.27, 105.65}, //
    {15.82, 66.48},  {8.21, 43.23},   {12.12, 62.72},  {11.51, 60.86},  //
    {12.42, 59.99},  {11.06, 58.74},  {11.36, 57.30},  {11.47, 57.44},  //
    {11.51, 62.23},  {11.21, 62.45},  {11.42, 62.43},  {11.11, 61.98},  //
    {16.83, 91.04},  {10.72, 55.23},  {7.23, 41.72},   {6.55, 35.06},   //
    {36.97, 111.13}, {41.93, 136.88}, {37.29, 142.96}, {27.28, 119.20}, //
    {15.27, 75.29},  {8.78, 44.53},   {60.11, 187.19}, {59.73, 179.62}, //
    {59.02, 177.32}, {57.07, 176.32}, {57.45, 183.07}, {57.63, 182.66}, //
    {57.94, 183.58}, {30.67, 110.29}, {4.28, 36.04},   {4.42, 37.13},   //
    {4.38, 36.35},   {3.92, 35.61},   {3.92, 34.21},
}};
constexpr double measuredSeconds = 2.0;
constexpr int measuredFps = 60;
constexpr double smallPixels = 1280.0 * 720;
constexpr double largePixels = 3840.0 * 2160;
// No frame is free: an estimate of nothing would let a piece take any number of them.
constexpr double leastFrameCost = 1e-4;

// A frame of the stretch at `pixels`: the part that does not grow with the pixel count and the
// part that does, as the two sizes measured them.
double frameCostAt(const StretchCost& stretch, double pixels)
{
    const double perPixel =
        std::max(0.0, (stretch.at3840x2160 - stretch.at1280x720) / (largePixels - smallPixels));
    const double fixedPart = std::max(0.0, stretch.at1280x720 - perPixel * smallPixels);
    return std::max(leastFrameCost,
                    (fixedPart + perPixel * pixels) / (measuredSeconds * measuredFps));
}

} // namespace

CaptureCosts::CaptureCosts(const FrameRange& frames, int width, int height)
    : range(frames), framesPerStretch(std::max(1, static_cast<int>(measuredSeconds * frames.fps)))
{
    const double pixels = double(width) * double(height);
    double before = 0;
    for (const StretchCost& stretch : measuredStretchCosts) {
        costBeforeStretch.push_back(before);
        costPerFrame.push_back(frameCostAt(stretch, pixels));
        before += costPerFrame.back() * double(framesPerStretch);
    }
}

double CaptureCosts::frameCost(std::int64_t frame) const
{
    const auto stretch =
        static_cast<std::size_t>(std::max<std::int64_t>(0, frame) / framesPerStretch);
    return costPerFrame[std::min(stretch, costPerFrame.size() - 1)];
}

double CaptureCosts::costFromStart(std::int64_t frame) const
{
    // The last stretch, the credits, goes on past the table for a range that does.
    const auto stretch =
        std::min(static_cast<std::size_t>(std::max<std::int64_t>(0, frame) / framesPerStretch),
                 costPerFrame.size() - 1);
    const auto into = double(std::max<std::int64_t>(0, frame) -
                             static_cast<std::int64_t>(stretch) * framesPerStretch);
    return costBeforeStretch[stretch] + into * costPerFrame[stretch];
}

double CaptureCosts::costOf(std::int64_t first, std::int64_t end) const
{
    return costFromStart(end) - costFromStart(first);
}

double CaptureCosts::total() const
{
    return costOf(range.first, range.end);
}

std::int64_t CaptureCosts::boundaryReaching(double cost) const
{
    const double wanted = costFromStart(range.first) + cost;
    // The stretch where the wanted cost is reached, then the frame within it.
    const auto after = std::upper_bound(costBeforeStretch.begin(), costBeforeStretch.end(), wanted);
    const auto stretch = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(0, (after - costBeforeStretch.begin()) - 1));
    const double into = (wanted - costBeforeStretch[stretch]) / costPerFrame[stretch];
    // Rounding aside: the frame found is checked against the costs themselves.
    std::int64_t frame = static_cast<std::int64_t>(stretch) * framesPerStretch +
                         static_cast<std::int64_t>(std::ceil(std::min(into, 1e15)));
    frame = std::clamp(frame, range.first, range.end);
    while (frame > range.first && costOf(range.first, frame - 1) >= cost)
        --frame;
    while (frame < range.end && costOf(range.first, frame) < cost)
        ++frame;
    return frame;
}

std::int64_t CaptureCosts::boundaryNearest(double cost) const
{
    const std::int64_t reaching = boundaryReaching(cost);
    if (reaching > range.first &&
        cost - costOf(range.first, reaching - 1) <= costOf(range.first, reaching) - cost)
        return reaching - 1;
    return reaching;
}

FrameRange costPiece(const CaptureCosts& costs, std::int64_t index, std::int64_t count,
                     std::int64_t fewestFrames)
{
    // Each boundary is the one nearest its share of the cost, but at least the fewest frames
    // after the one before and leaving as many for each piece after it: where those frames cost
    // more than a piece's share, the pieces there take the fewest each.
    const FrameRange& frames = costs.frames();
    const std::int64_t fewest = std::max<std::int64_t>(1, fewestFrames);
    const double share = costs.total() / double(count);
    std::int64_t start = frames.first;
    std::int64_t end = frames.first;
    for (std::int64_t k = 1; k <= index; ++k) {
        start = end;
        end = k == count ? frames.end
                         : std::clamp(costs.boundaryNearest(share * double(k)), start + fewest,
                                      frames.end - (count - k) * fewest);
    }
    return {start, end, frames.fps};
}
