/*
 * Plays scripted calls on a CaptureProgress under a fake clock and compares the whole text it
 * wrote with an expected string, carriage returns and escape codes included. Small builders make
 * the steps, a table row joins them with the settings and the expected text, and the parameterized
 * test walks one row at a time. The clock is set before each call, so the elapsed time behind a
 * rate is the step's own time and no test has to wait.
 */
#include "capture/captureProgress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One call on the progress, at a time on the fake clock (which starts at 0).
struct Step
{
    enum Kind { heading, update, stage, finish } kind;
    double time;
    // Only an update sets this. The defaults let a builder leave out trailing members, and the
    // order of the members here is the order of the values in the builders' braces.
    std::uint64_t frames = 0;
    std::string text = "";
};

Step updateAt(double time, std::uint64_t frames)
{
    return {Step::update, time, frames};
}
Step headingAt(double time, std::string text)
{
    return {Step::heading, time, 0, std::move(text)};
}
Step stageAt(double time, std::string text)
{
    return {Step::stage, time, 0, std::move(text)};
}
Step finishAt(double time)
{
    return {Step::finish, time};
}

struct ProgressCase
{
    const char* why;
    bool terminal;
    bool quiet;
    std::uint64_t totalFrames;
    std::vector<Step> steps;
    // All the row's output: \r goes back to the start of the line, and \x1b[K clears what a longer
    // earlier text left to the right.
    std::string expected;
};

// GoogleTest finds this by the argument's type and prints the row's reason in a failure instead of
// its raw bytes.
void PrintTo(const ProgressCase& progressCase, std::ostream* out)
{
    *out << progressCase.why;
}

class CaptureProgressTest : public ::testing::TestWithParam<ProgressCase>
{
};

TEST_P(CaptureProgressTest, WritesWhatThePersonWaitingShouldSee)
{
    const ProgressCase& progressCase = GetParam();
    // Captured by reference below, so it has to outlive progress. It is 0 when progress is made,
    // which makes a step's time the elapsed time.
    double clock = 0;
    std::ostringstream out;
    CaptureProgress progress(out, progressCase.terminal, progressCase.quiet,
                             progressCase.totalFrames, [&] { return clock; });
    for (const Step& step : progressCase.steps) {
        clock = step.time;
        // The last else takes whatever is left as finish, so a new Kind needs a branch of its own
        // before it.
        if (step.kind == Step::heading)
            progress.setHeading(step.text);
        else if (step.kind == Step::update)
            progress.update(step.frames);
        else if (step.kind == Step::stage)
            progress.stage(step.text);
        else
            progress.finish();
    }
    // Compared while progress is still alive, so only what the steps themselves wrote counts.
    EXPECT_EQ(out.str(), progressCase.expected);
}

const std::vector<Step> plainRun = {updateAt(1.0, 50),
                                    updateAt(5.0, 200),
                                    updateAt(9.0, 300),
                                    updateAt(10.0, 420),
                                    stageAt(11.0, "Joining 2 pieces"),
                                    finishAt(12.0)};

// Times left come from the unrounded rate: 1000 frames in 600 s are 1.667 a second, so 9000 more
// take 5400 s, or 1h 30m 00s. In the row with a stage, the update at 10.05 s comes too soon to be
// drawn; the stage at 10.5 s then writes its count with a fresh rate, 105 / 10.5 = 10.0, before
// the newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureProgressTest,
    ::testing::Values(
        ProgressCase{
            "terminal: the first update draws, one within a tenth of a second does not, the "
            "next does",
            true,
            false,
            5160,
            {updateAt(29.95, 1234), updateAt(30.0, 1240), updateAt(30.1, 1250)},
            "\rCapturing frame 1234 of 5160 (23.9 %), 41.2 frames/s, 1m 35s left\x1b[K"
            "\rCapturing frame 1250 of 5160 (24.2 %), 41.5 frames/s, 1m 34s left\x1b[K"},
        ProgressCase{
            "terminal: a stage first ends the line, showing the latest count",
            true,
            false,
            5160,
            {updateAt(10.0, 100), updateAt(10.05, 105), stageAt(10.5, "Joining 43 pieces")},
            "\rCapturing frame 100 of 5160 (1.9 %), 10.0 frames/s, 8m 26s left\x1b[K"
            "\rCapturing frame 105 of 5160 (2.0 %), 10.0 frames/s, 8m 26s left\x1b[K\n"
            "Joining 43 pieces\n"},
        ProgressCase{"terminal: finish leaves the last line and sums up; later updates are "
                     "ignored",
                     true,
                     false,
                     5160,
                     {updateAt(123.1, 5160), finishAt(123.1), updateAt(124.0, 5160)},
                     "\rCapturing frame 5160 of 5160 (100.0 %), 41.9 frames/s, 0.0s left\x1b[K\n"
                     "Captured 5160 frames in 2m 03s (41.9 frames/s)\n"},
        ProgressCase{"terminal: no rate before time has passed",
                     true,
                     false,
                     5160,
                     {updateAt(0.0, 0)},
                     "\rCapturing frame 0 of 5160 (0.0 %)\x1b[K"},
        ProgressCase{"a short capture of one frame: tenths of a second, and singular",
                     true,
                     false,
                     1,
                     {updateAt(0.5, 1), finishAt(0.5)},
                     "\rCapturing frame 1 of 1 (100.0 %), 2.0 frames/s, 0.0s left\x1b[K\n"
                     "Captured 1 frame in 0.5s (2.0 frames/s)\n"},
        ProgressCase{"not a terminal: a plain line every five seconds, no escape codes", false,
                     false, 5160, plainRun,
                     "Capturing frame 200 of 5160 (3.8 %), 40.0 frames/s, 2m 04s left\n"
                     "Capturing frame 420 of 5160 (8.1 %), 42.0 frames/s, 1m 53s left\n"
                     "Joining 2 pieces\n"
                     "Captured 420 frames in 12s (35.0 frames/s)\n"},
        ProgressCase{"not a terminal: hours left",
                     false,
                     false,
                     10000,
                     {updateAt(600.0, 1000)},
                     "Capturing frame 1000 of 10000 (10.0 %), 1.7 frames/s, 1h 30m 00s left\n"},
        ProgressCase{
            "a heading waits for the first frames, then shows once on a line of its own",
            true,
            false,
            5160,
            {headingAt(0.0, "Rendering on llvmpipe"), updateAt(29.95, 1234), updateAt(30.1, 1250)},
            "Rendering on llvmpipe\n"
            "\rCapturing frame 1234 of 5160 (23.9 %), 41.2 frames/s, 1m 35s left\x1b[K"
            "\rCapturing frame 1250 of 5160 (24.2 %), 41.5 frames/s, 1m 34s left\x1b[K"},
        ProgressCase{"not a terminal: the heading comes with the first update, not five seconds "
                     "later",
                     false,
                     false,
                     5160,
                     {headingAt(0.0, "Rendering on llvmpipe"), updateAt(1.0, 50), finishAt(2.0)},
                     "Rendering on llvmpipe\n"
                     "Captured 50 frames in 2.0s (25.0 frames/s)\n"},
        ProgressCase{"quiet: nothing at all, on a terminal or not", true, true, 5160, plainRun, ""},
        ProgressCase{"quiet and not a terminal", false, true, 5160, plainRun, ""},
        ProgressCase{"quiet: no heading either",
                     false,
                     true,
                     5160,
                     {headingAt(0.0, "Rendering on llvmpipe"), updateAt(1.0, 50), finishAt(2.0)},
                     ""}));

} // namespace
