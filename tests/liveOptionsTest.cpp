// The demo's own options on the real program: a late start that lands on the state a 60 Hz
// display has there, with the music from that point; motion that follows the clock; a window
// the window manager manages; and every bad option refused before any window opens.
#include "demo/displayTimeline.h"
#include "demo/sceneTimeline.h"
#include "render/spritePasses.h"
#include "support/programRun.h"
#include "support/screenCapture.h"
#include "support/tracedCalls.h"
#include "support/videoProbe.h"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 300;

class LiveOptions : public ::testing::Test
{
protected:
    XvfbServer server;
    AssetsCopy assets;
};

TEST_F(LiveOptions, FromSeventyLandsOnTheCubeWithTheStateOf60HzFrame4200AndTheMusicFromThere)
{
    const fs::path trace = assets / "run.trace";
    const fs::path played = assets / "played.wav";
    const fs::path openAlConfig = assets / "alsoft.conf";
    std::ofstream(openAlConfig) << "[wave]\nfile = " << played.string() << "\n";
    RunningProgram demo(server, assets.path(),
                        {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + openAlConfig.string()},
                        tracedKaleidorCommand(trace, {"--from", "70"}));
    ASSERT_TRUE(demo.waitForExit(runSeconds));
    ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();

    // What a 60 Hz display holds when it draws frame 4200: the camera of frame 4199, and the pass
    // clock after frame 4200's step.
    DisplayTimeline timeline;
    advanceUntil(timeline, 4200);
    const glm::mat4 camera = modelView;
    advanceUntil(timeline, 4201);
    const float clock = shaderTime;

    const std::vector<std::string> calls = dumpTrace(trace);
    const std::string cameraLocation = tracedLocation(calls, "modelViewMatrix");
    const std::string clockLocation = tracedLocation(calls, "time");
    std::vector<std::string> buffers;
    std::string cameraUpload;
    std::string clockUpload;
    std::string lastBound;
    std::string drawnBuffer;
    for (const std::string& call : calls) {
        std::smatch match;
        if (std::regex_search(call, match,
                              std::regex(R"(glGenBuffers\(n = 1, buffers = &([0-9]+))")))
            buffers.push_back(match[1]);
        if (isUpload(call, "glUniformMatrix4fv", cameraLocation))
            cameraUpload = call;
        // The pass binds its instance buffer, then sets its clock.
        if (std::regex_search(
                call, match,
                std::regex(R"(glBindBuffer\(target = GL_ARRAY_BUFFER, buffer = ([1-9][0-9]*)\))")))
            lastBound = match[1];
        if (isUpload(call, "glUniform1f", clockLocation)) {
            clockUpload = call;
            drawnBuffer = lastBound;
        }
        if (call.find("glDrawArraysInstanced") != std::string::npos)
            break;
    }
    // The quad, the ball, the Gaussian cloud, the cube: the first pass draws the cube.
    ASSERT_GE(buffers.size(), 4u);
    EXPECT_EQ(drawnBuffer, buffers[3]);

    const std::vector<float> uploaded = tracedValues(cameraUpload);
    ASSERT_EQ(uploaded.size(), 16u) << cameraUpload;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(uploaded[i], glm::value_ptr(camera)[i], 1e-3f) << "float " << i;
    const std::vector<float> clockValue = tracedValues(clockUpload);
    ASSERT_EQ(clockValue.size(), 1u) << clockUpload;
    EXPECT_NEAR(clockValue[0], clock, 1e-5f);

    // The music plays from 70 s to its end at 86 s.
    const CommandResult length = runCommand({"soxi", "-D", played.string()});
    ASSERT_EQ(length.exitCode, 0) << length.err;
    // The device stays open a little before and after the track, so only a floor is exact; the
    // whole track would play 86 s.
    const double playedSeconds = std::stod(length.out);
    EXPECT_GE(playedSeconds, 15.9);
    EXPECT_LT(playedSeconds, 40.0);
}

TEST_F(LiveOptions, SteadyMotionCatchesUpWithTheClockAfterAFrameThatTookASecond)
{
    // The program stopped for a second stands for one slow frame. With --steady the next frame
    // shows the state 60 steps on; without, motion goes on one step a frame as if nothing
    // happened. Eight seconds leave frames after the stall even on a loaded machine.
    assets.shortenMusic(8.0);
    for (const bool steady : {true, false}) {
        // A server of the run's own, black until this run draws on it.
        const XvfbServer screen;
        const fs::path trace = assets / "run.trace";
        RunningProgram demo(screen, assets.path(), {"ALSOFT_DRIVERS=null"},
                            tracedKaleidorCommand(trace, steady
                                                             ? std::vector<std::string>{"--steady"}
                                                             : std::vector<std::string>{}));
        // The window opens black; sprites on it mean the frame loop, and its clock, have started.
        ASSERT_TRUE(demo.waitForWindow(runSeconds)) << demo.standardError();
        ASSERT_TRUE(waitUntilSomethingIsDrawn(screen, runSeconds)) << demo.standardError();
        demo.stallFor(1.0);
        ASSERT_TRUE(demo.waitForExit(runSeconds));
        ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();

        // The pass clock of every frame, in 60 Hz steps of 0.001.
        const std::vector<std::string> calls = dumpTrace(trace);
        const std::string clockLocation = tracedLocation(calls, "time");
        std::vector<long> steps;
        for (const std::string& call : calls)
            if (isUpload(call, "glUniform1f", clockLocation)) {
                const std::vector<float> value = tracedValues(call);
                ASSERT_EQ(value.size(), 1u) << call;
                steps.push_back(std::lround(value[0] / 0.001f));
            }
        ASSERT_GE(steps.size(), 2u);
        long largestStep = 0;
        for (std::size_t i = 1; i < steps.size(); ++i) {
            ASSERT_GE(steps[i], steps[i - 1]) << "the clock went back at frame " << i;
            largestStep = std::max(largestStep, steps[i] - steps[i - 1]);
        }
        if (steady)
            EXPECT_GE(largestStep, 59) << "the frame after the stall did not catch up";
        else
            EXPECT_EQ(largestStep, 1) << "without --steady a frame is one step";
        fs::remove(trace);
    }
}

TEST_F(LiveOptions, WindowedMapsAWindowTheWindowManagerManages)
{
    for (bool windowed : {true, false}) {
        std::vector<std::string> command = kaleidorCommand;
        if (windowed)
            command.push_back("--windowed");
        RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"}, command);
        ASSERT_TRUE(demo.waitForWindow(runSeconds)) << demo.standardError();
        EXPECT_EQ(windowOverrideRedirect(server), std::optional<bool>(!windowed))
            << (windowed ? "--windowed" : "full screen");
        ASSERT_TRUE(sendCloseRequest(server));
        ASSERT_TRUE(demo.waitForExit(runSeconds));
        EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
    }
}

TEST_F(LiveOptions, EachBadOptionIsOneLineAndExitCode2BeforeAnyWindow)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--from", "-1"},
        {"--from", "999"},
        {"--from", "86"},
        {"--from", "7x"},
        {"--assets", "/no/such/folder"},
        {"--windowed", "extra"},
    };
    for (const auto& arguments : cases) {
        std::vector<std::string> command = kaleidorCommand;
        command.insert(command.end(), arguments.begin(), arguments.end());
        // No display at all: a run that went as far as a window would say so.
        RunningProgram demo(server, assets.path(), {"DISPLAY="}, command);
        ASSERT_TRUE(demo.waitForExit(runSeconds));
        EXPECT_EQ(demo.exitCode(), 2) << arguments.front();
        const std::string said = demo.standardError();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1)
            << arguments.front() << ": " << said;
        EXPECT_EQ(said.find("display"), std::string::npos) << said;
        EXPECT_EQ(demo.standardOutput(), "");
    }
}

} // namespace
