#pragma once

#include "capture/frameRange.h"
#include "cli/commandLine.h"
#include "cli/runPlan.h"

#include <vector>

// Renders the plan's frames, cut into `pieces`, in `jobs` worker processes, each this same
// program capturing one piece at a time with its share of the render threads, then joins them
// and adds the soundtrack once. The pieces live in a hidden folder beside the output, removed
// however the capture ends. The progress starts with `heading`. Returns the exit code, as
// runCapture does.
int captureInWorkers(const CommandLine& command, const RunPlan& plan,
                     const std::vector<FrameRange>& pieces, int jobs, const std::string& heading);
