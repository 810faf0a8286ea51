// Input reaching the real program while it draws a field of 100,000 sprites a frame at the
// software renderer's pace: a close ends the run after the frame it arrived in, a burst of
// resizes is handled in full and in order with the last one deciding, and the teardown runs
// music, shader program, window. A preloaded call marker records what the program did, and when.
#include "support/callLog.h"
#include "support/programRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Generous bounds: start-up and a frame on llvmpipe take seconds on a loaded 2-core machine.
constexpr double startSeconds = 120;
constexpr double endSeconds = 120;
// Until then every scene draws a whole field; the credits, one quad, come at 75 s.
constexpr double fieldScenesSeconds = 75;

class UnderLoad : public ::testing::Test
{
protected:
    XvfbServer server;
    AssetsCopy assets; // the whole track: only the input can end the run this soon
    fs::path callLog = assets / "calls.log";
    double spawned = monotonicSeconds();
    RunningProgram demo{server, assets.path(), environment()};

    std::vector<std::string> environment() const
    {
        std::vector<std::string> entries = {"ALSOFT_DRIVERS=null"};
        for (const auto& entry : callMarkerEnvironment(callLog))
            entries.push_back(entry);
        return entries;
    }

    // Waits until what the log holds satisfies `seen`; false if the program ended or time ran out.
    template <typename Predicate> bool waitForLog(Predicate seen, double timeoutSeconds)
    {
        const double deadline = monotonicSeconds() + timeoutSeconds;
        while (monotonicSeconds() < deadline) {
            if (seen(readCallLog(callLog)))
                return true;
            // Short steps of the wait itself, returning at once should the program end.
            if (demo.waitForExit(0.05))
                return false;
        }
        return false;
    }

    // The frame loop has drawn two fields, so the input meets it mid-run, not during start-up.
    void waitUntilDrawing()
    {
        auto twoFrames = [](const std::vector<MarkedCall>& calls) {
            return callsNamed(calls, "swap").size() >= 2;
        };
        ASSERT_TRUE(waitForLog(twoFrames, startSeconds)) << demo.standardError();
        ASSERT_LT(monotonicSeconds() - spawned, fieldScenesSeconds)
            << "start-up took so long that the demo could be past its field scenes";
    }
};

// After the last presented frame: the music goes (its audio device closes), then the shader
// program (detach and delete, seven calls), then the window.
void expectTeardownInOrder(const std::vector<MarkedCall>& calls)
{
    const auto lastSwap = std::find_if(calls.rbegin(), calls.rend(),
                                       [](const MarkedCall& call) { return call.name == "swap"; });
    ASSERT_NE(lastSwap, calls.rend());
    std::vector<std::string> teardown;
    for (auto call = lastSwap.base(); call != calls.end(); ++call)
        teardown.push_back(call->name);
    const std::vector<std::string> musicThenProgram = {
        "alcCloseDevice", "glDetachShader", "glDetachShader", "glDetachShader",
        "glDeleteShader", "glDeleteShader", "glDeleteShader", "glDeleteProgram"};
    ASSERT_GE(teardown.size(), musicThenProgram.size() + 1);
    EXPECT_EQ(std::vector<std::string>(teardown.begin(), teardown.begin() + 8), musicThenProgram);
    EXPECT_NE(std::find(teardown.begin() + 8, teardown.end(), "XDestroyWindow"), teardown.end())
        << "the window is destroyed after the shader program";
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

class CloseUnderLoad : public UnderLoad, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseUnderLoad, EndsTheRunAfterTheFrameItArrivedInAndTearsDownInOrder)
{
    waitUntilDrawing();
    ASSERT_TRUE(GetParam().close(server));
    const double arrived = monotonicSeconds();
    ASSERT_TRUE(demo.waitForExit(endSeconds)) << "the close did not end the run";
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();

    const auto calls = readCallLog(callLog);
    // The frame under way when the close arrived runs to its end; the next one reads the close
    // from the queue, runs to its end too, and is the last.
    const auto framesAfter = std::count_if(calls.begin(), calls.end(), [&](const MarkedCall& call) {
        return call.name == "swap" && call.seconds > arrived;
    });
    EXPECT_LE(framesAfter, 2);
    expectTeardownInOrder(calls);
}

INSTANTIATE_TEST_SUITE_P(Requests, CloseUnderLoad,
                         ::testing::Values(CloseCase{"Escape",
                                                     [](const XvfbServer& server) {
                                                         return pressKey(server, "Escape");
                                                     }},
                                           CloseCase{"the window manager's close request",
                                                     &sendCloseRequest}));

TEST_F(UnderLoad, EveryResizeOfABurstIsHandledInOrderAndTheLastOneDecides)
{
    waitUntilDrawing();
    const std::vector<std::pair<unsigned, unsigned>> sizes = {
        {800, 600}, {1024, 576}, {640, 480}, {1100, 700}};
    const double sent = monotonicSeconds();
    ASSERT_TRUE(resizeWindowInOneGo(server, sizes));
    const std::string last =
        std::to_string(sizes.back().first) + " " + std::to_string(sizes.back().second);
    auto lastSizeSet = [&](const std::vector<MarkedCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [&](const MarkedCall& call) {
            return call.name == "glViewport" && call.arguments.size() == 4 &&
                   call.arguments[2] + " " + call.arguments[3] == last;
        });
    };
    ASSERT_TRUE(waitForLog(lastSizeSet, endSeconds)) << "the last size never reached the GL";
    ASSERT_TRUE(pressKey(server, "Escape"));
    ASSERT_TRUE(demo.waitForExit(endSeconds));
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();

    const auto calls = readCallLog(callLog);
    std::vector<std::string> viewports;
    for (const auto& call : callsNamed(calls, "glViewport"))
        if (call.seconds > sent) {
            std::string text;
            for (const auto& argument : call.arguments)
                text += (text.empty() ? "" : " ") + argument;
            viewports.push_back(text);
        }
    std::vector<std::string> expected;
    for (const auto& [width, height] : sizes)
        expected.push_back("0 0 " + std::to_string(width) + " " + std::to_string(height));
    EXPECT_EQ(viewports, expected) << "each resize is handled in full, in arrival order";
    // The server answers the burst with its events in one write, and one event drain reads them
    // all: no frame is presented between the first resize handled and the last.
    std::vector<std::string> namesDuringBurst;
    bool inBurst = false;
    for (const auto& call : calls) {
        if (call.seconds <= sent || (call.name != "swap" && call.name != "glViewport"))
            continue;
        inBurst = inBurst || call.name == "glViewport";
        if (inBurst && namesDuringBurst.size() < sizes.size())
            namesDuringBurst.push_back(call.name);
    }
    EXPECT_EQ(namesDuringBurst, std::vector<std::string>(sizes.size(), "glViewport"));
    expectTeardownInOrder(calls);
}

} // namespace
