/*
 * Feeds reportFrameRate() made-up clock times, so the results don't depend on the machine's speed.
 * The caller owns the frame count and the time of the last line and passes the same two variables
 * for each frame. A call counts one frame; once 1000 ms have passed since the last line, it writes
 * the count, sets it to 0 and restarts from the current time.
 */
#include "demo/frameRateReport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

struct FrameRateCase
{
    const char* why;
    std::vector<int> frameEndsMs; // the clock's milliseconds at the end of each frame
    std::string expectedOutput;
};

// GoogleTest finds this by argument lookup, so it must stay in the struct's namespace; without it,
// a failing case would be shown as raw bytes.
void PrintTo(const FrameRateCase& frameRateCase, std::ostream* out)
{
    *out << frameRateCase.why;
}

class FrameRateReportTest : public ::testing::TestWithParam<FrameRateCase>
{
};

TEST_P(FrameRateReportTest, WritesOneLinePerSecondCountingTheFrameJustFinished)
{
    int frameCount = 0;
    int lastReportMs = 0;
    std::ostringstream out;
    for (int nowMs : GetParam().frameEndsMs)
        reportFrameRate(frameCount, lastReportMs, nowMs, out);
    EXPECT_EQ(out.str(), GetParam().expectedOutput) << GetParam().why;
}

std::vector<int> steadyFrames(int count, int intervalMs)
{
    std::vector<int> ends;
    for (int i = 1; i <= count; ++i)
        ends.push_back(i * intervalMs);
    return ends;
}

// In the steady case frame 62 ends at 992 ms and frame 63 at 1008 ms, hence 63.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRateReportTest,
    ::testing::Values(
        FrameRateCase{"999 ms is not yet a second", {500, 999}, ""},
        FrameRateCase{
            "1000 ms is: the count includes the frame just finished", {500, 1000}, "FPS: 2\n"},
        FrameRateCase{"the next second is measured from the last line, not from the start",
                      {1000, 1500, 1999, 2000},
                      "FPS: 1\nFPS: 3\n"},
        FrameRateCase{"a slow frame reports once, late, and restarts from its end",
                      {3500, 4000, 4499, 4500},
                      "FPS: 1\nFPS: 3\n"},
        FrameRateCase{"a steady 16 ms frame gives 63 frames in the first line",
                      steadyFrames(63, 16), "FPS: 63\n"}));

TEST(FrameRateReport, LeavesCountAndMeasurementAloneUntilASecondHasPassed)
{
    int frameCount = 0;
    int lastReportMs = 0;
    std::ostringstream out;
    reportFrameRate(frameCount, lastReportMs, 400, out);
    EXPECT_EQ(frameCount, 1);
    EXPECT_EQ(lastReportMs, 0);
    // The measurement restarts at 1400, not at 1000: the overshoot isn't carried over.
    reportFrameRate(frameCount, lastReportMs, 1400, out);
    EXPECT_EQ(frameCount, 0);
    EXPECT_EQ(lastReportMs, 1400);
}

} // namespace
