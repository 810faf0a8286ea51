#pragma once

#include "capture/captureSettings.h"

// kaleidor --capture: renders every frame of the settings' range offscreen and has ffmpeg write
// them, with the soundtrack, into the file; in worker processes when there are jobs to share.
// Returns the exit code: 0 once the file is in place, 2 for a usage error found only now (an
// extension, a size the GL cannot take), 3 for a worker whose encoder was killed
// (encoderKilledExit), 1 for any other failure, 128 + the signal when interrupted. On any
// failure the file named is left as it was and nothing else is left behind.
int runCapture(const CaptureSettings& settings);
