// scripts/capture-on-hosts.sh over real ssh, on two test hosts of sshd, each with a disk of its
// own: the pieces are rendered there by the program installed there, come back, join into the
// frames of a capture made here, and leave nothing on the hosts; a piece that fails stops the
// run with its own line and leaves nothing running.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/sshTestHosts.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 120;
const std::vector<std::string> range = {"--from", "20",      "--to",      "22",
                                        "--size", "320x180", "--lossless"};

class HostsCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "test hosts need root, for their namespaces";
        fs::create_directory(work);
    }

    // The script, run here with this build, its pieces cut in six for the two hosts alone.
    CommandResult captureOnHosts(const fs::path& video)
    {
        std::vector<std::string> command = {"env",
                                            "-u",
                                            "DISPLAY",
                                            "KALEIDOR_BINARY=" KALEIDOR_BINARY,
                                            "PARALLEL_SSH=" + hosts->sshCommand(),
                                            KALEIDOR_SOURCE_DIR "/scripts/capture-on-hosts.sh",
                                            video.string(),
                                            "--sshlogin",
                                            "1/127.0.0.2,1/127.0.0.3",
                                            "--pieces",
                                            "6"};
        command.insert(command.end(), range.begin(), range.end());
        return runCommand(command);
    }

    // What runs on a host besides its sshd and the listing itself.
    std::vector<std::string> runningOn(std::size_t host)
    {
        std::vector<std::string> running;
        for (const std::string& name : hosts->run(host, "ps -e -o comm="))
            if (name != "sshd" && name != "ps" && name != "bash" && name != "sh")
                running.push_back(name);
        return running;
    }

    ScratchDirectory scratch;
    fs::path work = scratch / "work";
    std::optional<SshTestHosts> hosts;
};

TEST_F(HostsCapture, PiecesRenderedOnEachHostComeBackAsTheFramesOfOneCaptureLeavingNothingThere)
{
    hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, {"127.0.0.3"}}, work);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();
    // Here as there, with no display at all.
    std::vector<std::string> local = {"env",       "-u",
                                      "DISPLAY",   KALEIDOR_BINARY,
                                      "--capture", (scratch / "here.mkv").string(),
                                      "--assets",  KALEIDOR_ASSETS_DIR,
                                      "--quiet",   "--jobs",
                                      "1"};
    local.insert(local.end(), range.begin(), range.end());
    const CommandResult capture = runCommand(local);
    ASSERT_EQ(capture.exitCode, 0) << capture.err;

    const fs::path video = work / "hosts.mkv";
    const CommandResult run = captureOnHosts(video);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::size_t pieces = 0;
    for (std::size_t host = 0; host < 2; ++host) {
        const std::vector<std::string> runs = hosts->kaleidorRuns(host);
        EXPECT_FALSE(runs.empty()) << "no piece was rendered on host " << host;
        for (const std::string& arguments : runs)
            EXPECT_NE(arguments.find("--piece "), std::string::npos) << arguments;
        pieces += runs.size();
        // Mesa keeps its compiled shaders for the next GL program there, as for any.
        EXPECT_EQ(hosts->run(host, "find /root '" + work.string() +
                                       "' -mindepth 1 -not -path '/root/.cache*'"),
                  std::vector<std::string>{})
            << "left on host " << host;
    }
    EXPECT_EQ(pieces, 6u);
    const std::vector<std::string> here = frameHashes(scratch / "here.mkv");
    ASSERT_EQ(here.size(), 120u);
    EXPECT_EQ(frameHashes(video), here);
    EXPECT_EQ(streamCount(video, "a"), 1);
    EXPECT_EQ(filesOtherThan(work, {"hosts.mkv"}), std::vector<std::string>{});
}

TEST_F(HostsCapture, APieceThatFailsOnAHostEndsTheRunWithItsLineAndNothingRunning)
{
    // The second host's disk is too small for any piece.
    hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, {"127.0.0.3", 64 * 1024}}, work);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();

    const fs::path video = work / "hosts.mkv";
    const CommandResult run = captureOnHosts(video);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("kaleidor: ffmpeg failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_FALSE(hosts->kaleidorRuns(1).empty()) << "the small host rendered nothing";
    EXPECT_FALSE(fs::exists(video));
    EXPECT_EQ(filesOtherThan(work, {}), std::vector<std::string>{});

    // The other pieces are stopped as the failure comes back; wait, bounded, until they are gone.
    for (std::size_t host = 0; host < 2; ++host) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> running = runningOn(host);
        while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            running = runningOn(host);
        }
        EXPECT_EQ(running, std::vector<std::string>{}) << "still running on host " << host;
    }
}

} // namespace
