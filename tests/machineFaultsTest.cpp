// The real program on a machine that lacks what it needs: an audio device, a display, OpenGL.
#include "support/programRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace {

// Generous bounds: start-up and a frame on llvmpipe take seconds on a loaded 2-core machine.
constexpr double startSeconds = 120;
constexpr double endSeconds = 120;

const std::string noAudioLine = "No audio device: the demo runs without sound.\n";

// OpenAL Soft offers only the backends named here; none is called this, so no device opens.
const std::vector<std::string> noAudioDevice = {"ALSOFT_DRIVERS=nosuchbackend"};

TEST(WithoutAudioDevice, RunsSilentlyForTheTracksLengthWithOneLineOnStandardError)
{
    XvfbServer server;
    AssetsCopy assets;
    const double trackSeconds = 3.0;
    assets.shortenMusic(trackSeconds);
    const auto started = std::chrono::steady_clock::now();
    RunningProgram demo(server, assets.path(), noAudioDevice);
    ASSERT_TRUE(demo.waitForExit(startSeconds + endSeconds)) << "the silent run never ended";
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(demo.exitCode(), 0);
    // Not a flood of OpenAL error blocks from the streaming thread: exactly one line.
    EXPECT_EQ(withoutWindowNotices(demo.standardError()), noAudioLine);
    // The run ends by the track's length on the demo's clock, so it cannot be shorter.
    EXPECT_GE(ran.count(), trackSeconds);
    const std::string out = demo.standardOutput();
    EXPECT_TRUE(std::regex_match(out, std::regex("(FPS: [1-9][0-9]*\n)+"))) << out;
}

TEST(WithoutAudioDevice, EscapeStillEndsTheRun)
{
    XvfbServer server;
    AssetsCopy assets;
    RunningProgram demo(server, assets.path(), noAudioDevice);
    ASSERT_TRUE(demo.waitForWindow(startSeconds));
    ASSERT_EQ(runWithDisplay(server, "xdotool key Escape"), 0);
    // The full track lasts well over a minute; only the key can end the run this soon.
    ASSERT_TRUE(demo.waitForExit(endSeconds / 2)) << "Escape did not end the silent run";
    EXPECT_EQ(demo.exitCode(), 0);
    EXPECT_EQ(withoutWindowNotices(demo.standardError()), noAudioLine);
}

TEST(WithoutAudioDevice, AMissingTrackEndsTheRunAfterOneFrame)
{
    XvfbServer server;
    AssetsCopy assets;
    std::filesystem::remove(assets / "velmorine.ogg");
    RunningProgram demo(server, assets.path(), noAudioDevice);
    ASSERT_TRUE(demo.waitForExit(startSeconds));
    EXPECT_EQ(demo.exitCode(), 0);
    // As with sound: a track that cannot be opened has no length, so the first frame is the last.
    EXPECT_EQ(withoutWindowNotices(demo.standardError()),
              noAudioLine + "Failed to open sound file \"velmorine.ogg\" (couldn't open stream)\n");
}

TEST(OnAServerEndingWithItsLastClient, TheDisplayCheckKeepsTheServerUntilTheWindowIsOpen)
{
    // Servers reset when their last client leaves (Xvfb without -noreset, those xinit starts);
    // with -terminate Xvfb ends then instead, which makes the race certain: a display check that
    // closed its connection before the window opened one left the window library no server.
    XvfbServer endingWithItsLastClient("1280x720x24", {"-terminate"});
    AssetsCopy assets;
    assets.shortenMusic(1.0);
    RunningProgram demo(endingWithItsLastClient, assets.path());
    ASSERT_TRUE(demo.waitForExit(startSeconds + endSeconds));
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
}

struct DisplayCase
{
    const char* why;
    std::vector<std::string> xvfbArguments;
    // What the program finds in its environment, if anything; "<server>" is the Xvfb's name.
    std::vector<std::string> displayVariable;
    std::string expectedError;
};

std::string naming(const XvfbServer& server, const std::string& text)
{
    return std::regex_replace(text, std::regex("<server>"), server.display());
}

void PrintTo(const DisplayCase& displayCase, std::ostream* out)
{
    *out << displayCase.why;
}

class WithoutUsableDisplay : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(WithoutUsableDisplay, ExitsNonZeroWithOneLineSayingWhy)
{
    const DisplayCase& row = GetParam();
    XvfbServer server("1280x720x24", row.xvfbArguments);
    AssetsCopy assets;
    std::vector<std::string> command = {"env", "-u", "DISPLAY"};
    for (const auto& variable : row.displayVariable)
        command.push_back(naming(server, variable));
    command.push_back(KALEIDOR_BINARY);
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"}, command);
    ASSERT_TRUE(demo.waitForExit(startSeconds));

    // Exited by itself with a failure code, not killed by a signal.
    ASSERT_TRUE(demo.exitedNormally()) << row.why;
    EXPECT_EQ(demo.exitCode(), 1);
    EXPECT_EQ(demo.standardError(), naming(server, row.expectedError));
    EXPECT_EQ(demo.standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutUsableDisplay,
    ::testing::Values(
        DisplayCase{"DISPLAY not set", {}, {}, "Cannot open a display: DISPLAY is not set.\n"},
        DisplayCase{
            "DISPLAY empty", {}, {"DISPLAY="}, "Cannot open a display: DISPLAY is not set.\n"},
        DisplayCase{"DISPLAY naming a display no server runs",
                    {},
                    {"DISPLAY=:5999"},
                    "Cannot open the display \":5999\".\n"},
        DisplayCase{"a display without the GLX extension, where the window would crash",
                    {"-noreset", "-extension", "GLX"},
                    {"DISPLAY=<server>"},
                    "The display \"<server>\" offers no OpenGL (GLX).\n"}));

} // namespace
