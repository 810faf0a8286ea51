#pragma once

#include "encoding/encoderArguments.h"

#include <string>

// The file extension of the pieces of a capture in `codec` into `output`, which says what the
// workers encode: a form the join takes into `output` by stream copy. The output's own
// container where it holds pieces (MP4 and MOV, whose time bases hold 1/fps exactly, and WebM,
// in milliseconds as the video is), else the codec's own piece container: MP4 for H.264, HEVC
// and AV1, WebM for VP9, MOV for ProRes and DNxHR, NUT for FFV1.
std::string pieceExtension(VideoContainer output, VideoCodec codec);
