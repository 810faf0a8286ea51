#pragma once

#include "capture/frameRange.h"

#include <cstddef>
#include <optional>
#include <string>

// How a worker of a parallel capture lives on from piece to piece. It starts with its first
// piece on the command line; once that piece's file is complete it says so on its standard
// output, and reads its next piece, always later in time, from its standard input. The end of
// its input means there is none left. Its GL context, renderer and timeline carry over, so no
// piece pays a start-up or a replay from the demo's first frame.
//
//   worker -> capture:  "frames 12"        (frames of the current piece done so far)
//                       "piece done"       (the current piece's file is in place)
//                       "encoder killed 9" (the piece's encoder died of signal 9, with
//                                           " for memory" when the kernel killed it for want
//                                           of it; the worker then exits encoderKilledExit)
//   capture -> worker:  "piece 7 1200 1320" (index, first frame, one past the last)

// The name of piece `index` in the capture's folder of pieces, e.g. "piece00007.mp4".
std::string pieceFileName(std::size_t index, const std::string& extension);

std::string framesDoneLine(std::uint64_t done);
std::optional<std::uint64_t> parseFramesDoneLine(const std::string& line);

constexpr const char* pieceDoneLine = "piece done";

// How a worker's encoder died: of a signal the worker did not send it.
struct EncoderKill
{
    int signal = 0;
    bool forMemory = false;
};

std::string encoderKilledLine(const EncoderKill& kill);
// Nothing for a line not of that form, or a signal number out of range.
std::optional<EncoderKill> parseEncoderKilledLine(const std::string& line);

struct NextPiece
{
    std::size_t index = 0;
    std::int64_t first = 0;
    std::int64_t end = 0;
};

// One line, with its line break.
std::string nextPieceLine(std::size_t index, const FrameRange& piece);
// Nothing for a line not of that form, or a range that is empty or starts before frame 0.
std::optional<NextPiece> parseNextPieceLine(const std::string& line);

// The next line the capture sends, without its line break; nothing at the end of the input, on
// a read error or when a signal comes. Reads byte by byte, so nothing past the line is taken.
std::optional<std::string> readHandOutLine(int fd);
