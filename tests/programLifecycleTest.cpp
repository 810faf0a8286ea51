// The real program in a working directory of its own, on an X server of its own.
#include "support/programRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

namespace {

// Generous bounds: start-up and a frame on llvmpipe take seconds on a loaded 2-core machine.
constexpr double startSeconds = 120;
constexpr double endSeconds = 120;

long countLinesContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

class ProgramLifecycle : public ::testing::Test
{
protected:
    XvfbServer server;
    AssetsCopy assets;
};

TEST_F(ProgramLifecycle, PlaysAShortTrackToItsEndWritingOneFrameRateLineASecond)
{
    assets.shortenMusic(4.0);
    const auto started = std::chrono::steady_clock::now();
    RunningProgram demo(server, assets.path());
    ASSERT_TRUE(demo.waitForExit(startSeconds + endSeconds)) << "still running after the track";
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
    // The run ends only once the music has stopped, so it cannot be shorter than the track.
    EXPECT_GE(ran.count(), 4.0);
    const std::string out = demo.standardOutput();
    EXPECT_TRUE(std::regex_match(out, std::regex("(FPS: [1-9][0-9]*\n)+"))) << out;
    // At least a second passes between lines, so four seconds of music give two or more.
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST_F(ProgramLifecycle, WithoutTheMusicFileDrawsExactlyOneFrameAndExitsZero)
{
    std::filesystem::remove(assets / "velmorine.ogg");
    const auto trace = assets / "run.trace";
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                        tracedKaleidorCommand(trace));
    ASSERT_TRUE(demo.waitForExit(startSeconds));
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();

    const auto calls = dumpTrace(trace);
    EXPECT_EQ(countLinesContaining(calls, "glXSwapBuffers("), 1);
    EXPECT_EQ(
        countLinesContaining(calls, "glClear(mask = GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT"), 1);
    EXPECT_NE(demo.standardError().find("velmorine.ogg"), std::string::npos)
        << "the music streamer names the file it could not open";
}

struct CloseCase
{
    const char* why;
    bool (*close)(const XvfbServer& server);
};

void PrintTo(const CloseCase& closeCase, std::ostream* out)
{
    *out << closeCase.why;
}

class ProgramClosing : public ProgramLifecycle, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(ProgramClosing, EndsTheRunLongBeforeTheMusicAndExitsZero)
{
    RunningProgram demo(server, assets.path());
    ASSERT_TRUE(demo.waitForWindow(startSeconds));
    ASSERT_TRUE(GetParam().close(server));
    // The full soundtrack lasts well over a minute; only the close can end the run this soon.
    ASSERT_TRUE(demo.waitForExit(endSeconds / 2)) << "the close did not end the run";
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ProgramClosing,
    ::testing::Values(CloseCase{"Escape",
                                [](const XvfbServer& server) {
                                    return runWithDisplay(server, "xdotool key Escape") == 0;
                                }},
                      CloseCase{"the window manager's close request", &sendCloseRequest}));

TEST_F(ProgramLifecycle, OtherKeysAndReleasesChangeNothing)
{
    assets.shortenMusic(4.0);
    RunningProgram demo(server, assets.path());
    ASSERT_TRUE(demo.waitForWindow(startSeconds));
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_EQ(runWithDisplay(server, "xdotool key space Return a F1 && xdotool keyup Escape"), 0);
    ASSERT_TRUE(demo.waitForExit(endSeconds));
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - pressed;
    EXPECT_EQ(demo.exitCode(), 0);
    // Had any of them closed the window, the run would have ended at once, not with the track.
    EXPECT_GE(ran.count(), 2.0) << demo.standardOutput();
}

TEST_F(ProgramLifecycle, AResizeSetsTheViewportToTheNewSize)
{
    const auto trace = assets / "run.trace";
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                        tracedKaleidorCommand(trace));
    ASSERT_TRUE(demo.waitForWindow(startSeconds));
    // Both events reach the window in this order, so the resize is handled before the close.
    ASSERT_EQ(runWithDisplay(server, "xdotool search --name '^Kaleidor$' windowsize 800 600 "
                                     "&& xdotool key Escape"),
              0);
    ASSERT_TRUE(demo.waitForExit(endSeconds));
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();

    std::vector<std::string> viewports;
    for (const auto& line : dumpTrace(trace))
        if (line.find("glViewport(") != std::string::npos &&
            line.find("// fake") == std::string::npos)
            viewports.push_back(line.substr(line.find("glViewport(")));
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(viewports.back(), "glViewport(x = 0, y = 0, width = 800, height = 600)");
}

TEST_F(ProgramLifecycle, TearsDownTheShaderProgramWhileTheWindowsContextStillExists)
{
    const auto trace = assets / "run.trace";
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                        tracedKaleidorCommand(trace));
    ASSERT_TRUE(demo.waitForWindow(startSeconds));
    ASSERT_EQ(runWithDisplay(server, "xdotool key Escape"), 0);
    ASSERT_TRUE(demo.waitForExit(endSeconds));
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();

    // After the last frame: the seven teardown calls, then the context is released.
    std::vector<std::string> afterLastFrame;
    for (const auto& line : dumpTrace(trace)) {
        if (line.find("glXSwapBuffers(") != std::string::npos)
            afterLastFrame.clear();
        else if (line.find("gl") != std::string::npos)
            afterLastFrame.push_back(line.substr(line.find("gl")));
    }
    ASSERT_GE(afterLastFrame.size(), 8u);
    const std::vector<std::string> calledFirst(afterLastFrame.begin(), afterLastFrame.begin() + 8);
    const std::vector<std::string> names = {
        "glDetachShader(", "glDetachShader(", "glDetachShader(",  "glDeleteShader(",
        "glDeleteShader(", "glDeleteShader(", "glDeleteProgram(", "glXMakeCurrent("};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(calledFirst[i].rfind(names[i], 0), 0u) << i << ": " << calledFirst[i];
    EXPECT_NE(calledFirst[7].find("ctx = NULL"), std::string::npos) << calledFirst[7];
}

} // namespace
