#pragma once

#include "capture/captureSettings.h"
#include "capture/frameRange.h"

#include <string>
#include <vector>

// Renders the settings' frames, cut into `pieces`, in `jobs` worker processes, each this same
// program capturing one piece at a time with its share of the render threads, then joins them
// and adds the soundtrack once. The pieces live in a hidden folder beside the output, removed
// however the capture ends. The progress starts with `heading`. Returns the exit code, as
// runCapture does.
int captureInWorkers(const CaptureSettings& settings, const std::vector<FrameRange>& pieces,
                     int jobs, const std::string& heading);
