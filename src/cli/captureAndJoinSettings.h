#pragma once

#include "capture/captureSettings.h"
#include "cli/commandLine.h"
#include "cli/runPlan.h"
#include "pieces/pieceJoin.h"

// A capture's and a join's settings as the command line asks for them, with what the plan
// found: the one place the command line reaches them.
CaptureSettings captureSettings(const CommandLine& command, const RunPlan& plan);
JoinSettings joinSettings(const CommandLine& command, const RunPlan& plan);
