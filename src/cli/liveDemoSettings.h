#pragma once

#include "cli/commandLine.h"
#include "cli/runPlan.h"
#include "desktop/liveDemo.h"

// The live demo's settings as the command line asks for them, with the assets the plan found:
// the same on every desktop platform.
LiveDemoSettings liveDemoSettings(const CommandLine& command, const RunPlan& plan);
