// The demo's own options on the real program: a late start that lands on the state a 60 Hz
// display has there, with the music from that point; motion that follows the clock; a window
// the window manager manages; and every bad option refused before any window opens.
#include "app/displayTimeline.h"
#include "app/sceneTimeline.h"
#include "render/spritePasses.h"
#include "support/programRun.h"
#include "support/videoProbe.h"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 300;

std::vector<std::string> tracedWith(const fs::path& trace, const std::vector<std::string>& more)
{
    std::vector<std::string> command = tracedKaleidorCommand(trace);
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

// The numbers a traced upload sends: "value = {1, 0, 0.5}" for a matrix, "v0 = 0.5" for a float.
std::vector<float> tracedValues(const std::string& call)
{
    std::vector<float> values;
    auto open = call.find("value = ");
    if (open == std::string::npos)
        open = call.find("v0 = ");
    if (open == std::string::npos)
        return values;
    static const std::regex number(R"(-?[0-9.]+(e[-+]?[0-9]+)?)");
    const std::string list = call.substr(call.find('=', open) + 1);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number);
         it != std::sregex_iterator(); ++it)
        values.push_back(std::stof(it->str()));
    return values;
}

// The location a traced program's glGetUniformLocation gave for a name.
std::string tracedLocation(const std::vector<std::string>& calls, const std::string& name)
{
    static const std::regex returned(R"(= (-?[0-9]+)$)");
    for (const std::string& call : calls) {
        std::smatch match;
        if (call.find("glGetUniformLocation") != std::string::npos &&
            call.find("\"" + name + "\"") != std::string::npos &&
            std::regex_search(call, match, returned))
            return match[1];
    }
    return "?";
}

bool isUpload(const std::string& call, const std::string& function, const std::string& location)
{
    return call.find(function + "(location = " + location + ",") != std::string::npos;
}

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
                        tracedWith(trace, {"--from", "70"}));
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
    EXPECT_NEAR(std::stod(length.out), 16.0, 1.0);
}

TEST_F(LiveOptions, SteadyMotionFollowsTheClockWhateverTheFrameRate)
{
    // About three seconds, under a tracer that slows the frames: the clock still moves 60 steps
    // a second.
    assets.shortenMusic(3.0);
    const fs::path trace = assets / "run.trace";
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                        tracedWith(trace, {"--steady"}));
    ASSERT_TRUE(demo.waitForExit(runSeconds));
    ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();

    const std::vector<std::string> calls = dumpTrace(trace);
    const std::string clockLocation = tracedLocation(calls, "time");
    std::string lastClock;
    int frames = 0;
    for (const std::string& call : calls) {
        if (isUpload(call, "glUniform1f", clockLocation))
            lastClock = call;
        frames += call.find("glDrawArraysInstanced") != std::string::npos ? 1 : 0;
    }
    const std::vector<float> clock = tracedValues(lastClock);
    ASSERT_EQ(clock.size(), 1u) << lastClock;
    // 3 s at 60 steps a second is 0.18 on the pass clock; the run ends a little after its track.
    EXPECT_GE(clock[0], 0.17f);
    EXPECT_LE(clock[0], 0.21f);
    EXPECT_LT(frames, 170) << "drew nearly every step: the check proves nothing at this rate";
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
