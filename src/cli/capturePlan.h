#pragma once

#include "capture/captureSettings.h"

#include <ostream>

// kaleidor --capture FILE ... --plan: what the capture would make, for a script around the
// program (a render farm) that passes the same options on and must not keep a copy of their
// rules. One NAME='value' line each, quoted as a POSIX shell reads it:
//   output         the file the join writes, as an absolute path
//   container      its container, as its extension names it without the dot: mov
//   codec          the video codec, as --codec names it: prores
//   crf            the crf the encoder takes, given or the codec's standard one; empty if none
//   pieceExtension the extension of the pieces a join takes into the output: .mov
//   sound          the output's sound codec, as ffprobe names it; empty for a silent one
//   pieceSound     the sound codec of the soundtrack the first piece (--piece 1/N) carries
//                  for the join, in the pieces' container
//   fps            frames a second
//   firstFrame     the range's first frame, counted from the demo's start
//   frames         the range's frames
//   fewestPieceFrames  the fewest frames a piece holds (but the only piece of a shorter range):
//                  1, or a second of them for a codec with rate caps (H.264, HEVC)
//   mostPieces     the most pieces the range can be cut into, each of the fewest frames at
//                  least (--piece K/N takes N up to it)
//   jobs           --jobs as given, else empty
void printCapturePlan(const CaptureSettings& settings, std::ostream& out);
