#pragma once

#include "cli/commandLine.h"
#include "cli/runPlan.h"

// kaleidor --capture: renders every frame of the plan's range offscreen and has ffmpeg write
// them, with the soundtrack, into the file; in worker processes when there are jobs to share.
// Returns the exit code: 0 once the file is in place, 2 for a usage error found only now (an
// extension, a size the GL cannot take), 1 for any other failure, 128 + the signal when
// interrupted. On any failure the file named is left as it was and nothing else is left behind.
int runCapture(const CommandLine& command, const RunPlan& plan);
