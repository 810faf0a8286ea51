#pragma once

#include "encoding/encoderArguments.h"

#include <string>

// The file extension of the pieces of a capture into `output`, which says what the workers
// encode: a form the join takes into `output` by stream copy. FFV1 in NUT for --lossless and
// H.264 in MP4 for .mp4, .mkv and .nut, both with time bases that hold 1/fps exactly; VP9 in
// WebM for .webm, which takes no other codec, in milliseconds as the video is.
std::string pieceExtension(VideoContainer output, bool lossless);
