#pragma once

#include "capture/frameRange.h"
#include "encoding/videoChapters.h"

#include <vector>

// The chapters of a video of these frames: one for each scene they show, in order, titled with
// the scene's name as the workbench's title shows it ("ball cloud", ..., "credits"), from the
// first of the frames that shows it to the next scene's first, cut to the range. A capture from
// 30 s to 65 s holds four, the first at its start.
std::vector<Chapter> sceneChapters(const FrameRange& frames);
