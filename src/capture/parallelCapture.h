#pragma once

#include "cli/commandLine.h"
#include "cli/runPlan.h"

// Renders the plan's frames in `jobs` worker processes, each this same program capturing one
// short piece at a time with its share of the render threads, then joins the pieces and adds
// the soundtrack once. The pieces live in a hidden folder beside the output, removed however
// the capture ends. Returns the exit code, as runCapture does.
int captureInWorkers(const CommandLine& command, const RunPlan& plan, int jobs);
