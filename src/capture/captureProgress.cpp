/*
 * Turns a running count of captured frames into text on a stream, with the rate and the time left
 * taken from the average since construction. Calls to update() draw the progress, throttled by the
 * clock passed in, while stage(), retrying() and finish() first close an open terminal line so
 * that their own text starts on a fresh one. A heading still waiting goes out ahead of any of
 * these, and in quiet mode only retrying() writes.
 */
#include "capture/captureProgress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr double terminalRedrawSeconds = 0.1;
constexpr double plainLineSeconds = 5.0;

std::string oneDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string framesWord(std::uint64_t frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

} // namespace

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string formatSeconds(double seconds)
{
    // Written as a negation so that NaN, which fails the comparison, becomes 0 along with negative
    // values.
    if (!(seconds >= 0))
        seconds = 0;
    // Above this, one decimal would round up to 10.0: 9.94 gives "9.9s", while 9.96 gives "10s".
    if (seconds < 9.95)
        return oneDecimal(seconds) + "s";
    // Rounded before it is split into units, so that a carry reaches the minutes: 119.6 becomes
    // 120 and prints "2m 00s", not "1m 60s".
    const auto whole = static_cast<long long>(std::llround(seconds));
    char text[64];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%llds", whole);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%lldm %02llds", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lldh %02lldm %02llds", whole / 3600, whole / 60 % 60,
                      whole % 60);
    return text;
}

CaptureProgress::CaptureProgress(std::ostream& out, bool terminal, bool quiet,
                                 std::uint64_t totalFrames, std::function<double()> now)
    : out(out), terminal(terminal), quiet(quiet), totalFrames(totalFrames), now(std::move(now))
{
    // The parameter has been moved from by now, so the clock has to be called through the member.
    startTime = this->now();
    lastShown = startTime;
}

std::string CaptureProgress::progressText(double elapsed) const
{
    std::string text = "Capturing frame " + std::to_string(framesDone);
    // With a total of 0 there is nothing to divide by, so the share and the time left are omitted.
    // Frame 5159 of 5160 is 99.98 % and shows as 99.9 %.
    if (totalFrames > 0) {
        // Rounded down, so 100 % means done.
        const double percent =
            std::floor(1000.0 * static_cast<double>(std::min(framesDone, totalFrames)) /
                       static_cast<double>(totalFrames)) /
            10.0;
        text += " of " + std::to_string(totalFrames) + " (" + oneDecimal(percent) + " %)";
    }
    if (framesDone > 0 && elapsed > 0) {
        const double rate = static_cast<double>(framesDone) / elapsed;
        text += ", " + oneDecimal(rate) + " frames/s";
        if (totalFrames > 0) {
            // The counts are unsigned: without the test, more frames than the total would wrap to
            // a huge number left.
            const std::uint64_t left = totalFrames > framesDone ? totalFrames - framesDone : 0;
            text += ", " + formatSeconds(static_cast<double>(left) / rate) + " left";
        }
    }
    return text;
}

void CaptureProgress::setHeading(std::string text)
{
    heading = std::move(text);
}

void CaptureProgress::showHeading()
{
    if (heading.empty())
        return;
    out << heading << '\n' << std::flush;
    heading.clear();
}

void CaptureProgress::update(std::uint64_t done)
{
    if (quiet || finished)
        return;
    showHeading();
    framesDone = done;
    const double time = now();
    if (terminal) {
        lineOpen = true;
        // A skipped redraw still leaves its count in framesDone, so endProgressLine() can tell
        // that the line is behind.
        if (shownOnce && time - lastShown < terminalRedrawSeconds)
            return;
        // The carriage return goes back over the old line and the escape sequence erases what a
        // longer text left to its right.
        out << '\r' << progressText(time - startTime) << "\x1b[K" << std::flush;
    } else {
        if (time - lastShown < plainLineSeconds)
            return;
        out << progressText(time - startTime) << '\n' << std::flush;
    }
    shownOnce = true;
    lastShown = time;
    framesShown = framesDone;
}

void CaptureProgress::endProgressLine()
{
    if (!terminal || !lineOpen)
        return;
    // The line shows the latest count before it stays behind.
    if (!shownOnce || framesShown != framesDone)
        out << '\r' << progressText(now() - startTime) << "\x1b[K";
    out << '\n';
    lineOpen = false;
    // Lets the next update draw its new line at once instead of waiting out the redraw interval.
    shownOnce = false;
}

void CaptureProgress::stage(const std::string& text)
{
    if (quiet)
        return;
    showHeading();
    endProgressLine();
    out << text << '\n' << std::flush;
}

void CaptureProgress::retrying(const std::string& line)
{
    ++retries;
    if (!quiet) {
        showHeading();
        endProgressLine();
    }
    out << line << '\n' << std::flush;
}

void CaptureProgress::finish()
{
    if (quiet || finished)
        return;
    finished = true;
    showHeading();
    endProgressLine();
    const double elapsed = now() - startTime;
    out << "Captured " << framesWord(framesDone) << " in " << formatSeconds(elapsed);
    if (elapsed > 0)
        out << " (" << oneDecimal(static_cast<double>(framesDone) / elapsed) << " frames/s)";
    if (retries > 0)
        out << ", after " << retries << (retries == 1 ? " retry" : " retries");
    out << '\n' << std::flush;
}
