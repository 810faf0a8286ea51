#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// Seconds on the steady clock, the default clock of CaptureProgress.
double steadySeconds();

// What a capture tells the person waiting for it. On a terminal, one line redrawn in place at
// most ten times a second:
//   Capturing frame 1234 of 5160 (23.9 %), 41.2 frames/s, 1m 35s left
// Elsewhere (a log file, a pipe) the same text as a plain line every five seconds. Quiet: nothing.
class CaptureProgress
{
public:
    CaptureProgress(std::ostream& out, bool terminal, bool quiet, std::uint64_t totalFrames,
                    std::function<double()> now = steadySeconds);

    // A line of its own shown once, before anything else, when the first frames come: such as
    // "Rendering on llvmpipe (LLVM 15.0.6, 256 bits), through EGL". A capture that fails before
    // its first frame then says only why.
    void setHeading(std::string text);
    // framesDone frames are captured so far.
    void update(std::uint64_t framesDone);
    // A step of its own, such as "Joining 43 pieces", on a line after the progress line.
    void stage(const std::string& text);
    // A part of the work done again, such as a dead worker's piece, with one line that says so
    // (shown even when quiet, as errors are) and is counted in the closing line.
    void retrying(const std::string& line);
    // The closing line: "Captured 5160 frames in 2m 03s (41.9 frames/s)", and ", after 1 retry"
    // when there was one. Once; updates after it are ignored.
    void finish();

private:
    std::string progressText(double elapsed) const;
    void endProgressLine();
    void showHeading();

    std::ostream& out;
    bool terminal;
    bool quiet;
    std::uint64_t totalFrames;
    std::function<double()> now;
    std::string heading;
    double startTime;
    double lastShown;
    std::uint64_t framesDone = 0;
    std::uint64_t framesShown = 0;
    std::uint64_t retries = 0;
    bool shownOnce = false;
    bool lineOpen = false; // a terminal line is waiting to be redrawn or ended
    bool finished = false;
};

// "3.2s", "35s", "1m 35s", "1h 02m 05s".
std::string formatSeconds(double seconds);
