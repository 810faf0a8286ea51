#pragma once

#include "capture/frameRange.h"

#include <cstdint>
#include <vector>

// What the frames of a capture are estimated to cost, in CPU seconds with one render thread (a
// worker's share of one core), at the capture's size and frame rate. A frame costs a part that
// does not grow with the pixel count (llvmpipe fetching, shading and binning 600,000 vertices)
// and a part that does (rasterising at four samples, reading back, encoding), both measured two
// seconds of the demo at a time: a frame of the cube orbit costs ten to twenty times one of the
// credits. Every cut of a capture into pieces goes by these costs.
class CaptureCosts
{
public:
    CaptureCosts(const FrameRange& frames, int width, int height);

    const FrameRange& frames() const { return range; }
    double frameCost(std::int64_t frame) const;
    // The frames from `first` to one before `end`, both boundaries within the range.
    double costOf(std::int64_t first, std::int64_t end) const;
    double total() const;
    // The first boundary in the range (a frame from range.first to range.end) with at least
    // `cost` of the range's frames before it, and the boundary whose cost before it is nearest.
    std::int64_t boundaryReaching(double cost) const;
    std::int64_t boundaryNearest(double cost) const;

private:
    // The cost of every frame from frame 0 to one before `frame`.
    double costFromStart(std::int64_t frame) const;

    FrameRange range;
    std::int64_t framesPerStretch;
    std::vector<double> costPerFrame;      // in each stretch
    std::vector<double> costBeforeStretch; // from frame 0 to each stretch's first frame
};

// The piece `index` (from 1) of `count` consecutive pieces covering the costs' range, each of
// about the same estimated cost, a count of frames apart: what --piece K/N renders, so that any
// scheduler with an array index can hand out pieces that take about as long. Every piece holds
// fewestFrames at least (a frame, or a second of them for a stream with rate caps, see
// fewestPieceFrames). Needs 1 <= index <= count and count * fewestFrames <= frames.count().
FrameRange costPiece(const CaptureCosts& costs, std::int64_t index, std::int64_t count,
                     std::int64_t fewestFrames = 1);
