#pragma once

#include "encoding/videoFormats.h"

#include <cstdint>

// What a capture's memory holds, from the figures the benchmark measures (--worker-memory): a
// worker rendering at this size with this codec's encoder at `threads` render and encoder
// threads, at its peak.
std::uint64_t captureWorkerMemory(VideoCodec codec, int width, int height, int threads);

// The capture's own process beside its workers (with no context of its own by then) and the
// soundtrack's encoder.
std::uint64_t captureCoordinatorMemory();
