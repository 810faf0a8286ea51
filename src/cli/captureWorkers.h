#pragma once

#include "capture/captureSettings.h"
#include "process/memoryRoom.h"

#include <optional>
#include <ostream>
#include <string>

// How many workers a capture runs: one per core unless --jobs says otherwise, and no more than
// the memory it may use holds, by the benchmark's estimate of a worker at the capture's size and
// codec. `line` says so when memory, not the cores, set the number, warns of a --jobs beyond
// what it holds, or tells that not even one worker fits (`fits` false: nothing may start).
struct WorkerChoice
{
    int jobs = 1;
    bool fits = true;
    std::string line;
};

// `renderThreads` is LP_NUM_THREADS when set for every worker; nothing: the capture's own share.
WorkerChoice chooseCaptureWorkers(const CaptureSettings& settings, int cores,
                                  std::optional<int> renderThreads,
                                  const std::optional<MemoryRoom>& room);

// The choice for this machine set into the settings, its line on `err` (the one that only
// informs left out with --quiet), or, when not even one worker fits, in `memoryShort`.
void sizeCaptureWorkers(CaptureSettings& settings, std::ostream& err);
