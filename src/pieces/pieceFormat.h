#pragma once

#include "encoding/encoderArguments.h"

#include <string>

// The file extension of the pieces of a capture into `output`, which says what the workers
// encode: a form the join takes into `output` by stream copy, with each frame's time kept.
// FFV1 in NUT for --lossless; VP9 in WebM for .webm, which takes no other codec; H.264 in MP4,
// whose time base holds 1/fps exactly, for .mp4, .mkv and .nut.
std::string pieceExtension(VideoContainer output, bool lossless);
