// The scripts that render the pieces of a capture on other machines, on real ones started by
// each test: over ssh, two test hosts of sshd, each with a disk of its own, where the pieces are
// rendered by the program installed there, come back, join into the frames of a capture made
// here and leave nothing behind; on Slurm, a one-node cluster, where an array job of pieces and
// the join that waits for them do the same. A piece that fails stops the run with its own line,
// and leaves nothing running (on Slurm: the other pieces and the join are cancelled).
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/slurmTestCluster.h"
#include "support/sshTestHosts.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 120;
const std::vector<std::string> range = {"--from", "20",      "--to",      "22",
                                        "--size", "320x180", "--lossless"};

class CaptureElsewhere : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the test machines need root, for their namespaces";
    }

    // The range captured here, as one process, with no display at all.
    void captureHere()
    {
        std::vector<std::string> local = {"env",       "-u",
                                          "DISPLAY",   KALEIDOR_BINARY,
                                          "--capture", here().string(),
                                          "--assets",  KALEIDOR_ASSETS_DIR,
                                          "--quiet",   "--jobs",
                                          "1"};
        local.insert(local.end(), range.begin(), range.end());
        const CommandResult capture = runCommand(local);
        ASSERT_EQ(capture.exitCode, 0) << capture.err;
    }
    fs::path here() const { return scratch / "here.mkv"; }

    ScratchDirectory scratch;
};

class HostsCapture : public CaptureElsewhere
{
protected:
    void SetUp() override
    {
        CaptureElsewhere::SetUp();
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

    fs::path work = scratch / "work";
    std::optional<SshTestHosts> hosts;
};

TEST_F(HostsCapture, PiecesRenderedOnEachHostComeBackAsTheFramesOfOneCaptureLeavingNothingThere)
{
    hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, {"127.0.0.3"}}, work);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();
    ASSERT_NO_FATAL_FAILURE(captureHere());

    const fs::path video = work / "hosts.mkv";
    const CommandResult run = captureOnHosts(video);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::size_t pieces = 0;
    for (std::size_t host = 0; host < 2; ++host) {
        const std::vector<std::string> runs = hosts->kaleidorRuns(host);
        EXPECT_FALSE(runs.empty()) << "no piece was rendered on host " << host;
        // One slot a host: a piece has all the host's cores.
        const std::vector<std::string> cores = hosts->run(host, "nproc");
        ASSERT_EQ(cores.size(), 1u);
        for (const std::string& arguments : runs) {
            EXPECT_NE(arguments.find("--piece "), std::string::npos) << arguments;
            EXPECT_NE(arguments.find("--jobs " + cores[0] + " "), std::string::npos) << arguments;
        }
        pieces += runs.size();
        // Mesa keeps its compiled shaders for the next GL program there, as for any.
        EXPECT_EQ(hosts->run(host, "find \"$HOME\" '" + work.string() +
                                       "' -mindepth 1 -not -path \"$HOME/.cache*\""),
                  std::vector<std::string>{})
            << "left on host " << host;
    }
    EXPECT_EQ(pieces, 6u);
    const std::vector<std::string> framesHere = frameHashes(here());
    ASSERT_EQ(framesHere.size(), 120u);
    EXPECT_EQ(frameHashes(video), framesHere);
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

class SlurmCapture : public CaptureElsewhere
{
protected:
    void SetUp() override
    {
        CaptureElsewhere::SetUp();
        if (IsSkipped())
            return;
        cluster.emplace();
        ASSERT_TRUE(cluster->started()) << cluster->whyNotStarted();
    }

    // The script with --wait, six pieces of the range, and the program named; bounded in time.
    CommandResult captureOnSlurm(const fs::path& video, const std::string& program,
                                 const std::vector<std::string>& sbatchOptions = {})
    {
        std::vector<std::string> command = {"timeout",
                                            std::to_string(int(runSeconds)),
                                            "env",
                                            "-u",
                                            "DISPLAY",
                                            cluster->environment(),
                                            "KALEIDOR_BINARY=" + program,
                                            KALEIDOR_SOURCE_DIR "/scripts/capture-on-slurm.sh",
                                            video.string(),
                                            "--wait",
                                            "--pieces",
                                            "6"};
        command.insert(command.end(), range.begin(), range.end());
        if (!sbatchOptions.empty())
            command.push_back("--");
        command.insert(command.end(), sbatchOptions.begin(), sbatchOptions.end());
        return runCommand(command);
    }

    // The ids the script printed for the pieces' array job and the join.
    static std::pair<std::string, std::string> jobIds(const std::string& out)
    {
        std::smatch ids;
        if (!std::regex_search(out, ids,
                               std::regex("as job ([0-9]+), and their join as job ([0-9]+)")))
            return {};
        return {ids[1], ids[2]};
    }

    std::optional<SlurmTestCluster> cluster;
};

TEST_F(SlurmCapture, SixPiecesAndTheirJoinGiveTheFramesOfACaptureMadeHere)
{
    ASSERT_NO_FATAL_FAILURE(captureHere());

    const fs::path video = scratch / "slurm.mkv";
    // Two cores a piece, so each renders in two workers; the option reaches the join too.
    const CommandResult run = captureOnSlurm(video, KALEIDOR_BINARY, {"--cpus-per-task=2"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto [pieces, join] = jobIds(run.out);
    ASSERT_FALSE(join.empty()) << run.out;
    EXPECT_EQ(cluster->jobField(join, "JobState"), (std::map<int, std::string>{{0, "COMPLETED"}}));
    EXPECT_EQ(cluster->jobField(join, "CPUs/Task"), (std::map<int, std::string>{{0, "2"}}));
    const std::map<int, std::string> tasks = cluster->jobField(pieces, "JobState");
    ASSERT_EQ(tasks.size(), 6u);
    for (const auto& [task, state] : tasks) {
        EXPECT_EQ(state, "COMPLETED") << "piece " << task;
        EXPECT_EQ(cluster->jobField(pieces, "CPUs/Task")[task], "2") << "piece " << task;
    }

    const std::vector<std::string> framesHere = frameHashes(here());
    ASSERT_EQ(framesHere.size(), 120u);
    EXPECT_EQ(frameHashes(video), framesHere);
    EXPECT_EQ(streamCount(video, "a"), 1);
    // Beside the video, the jobs' folder, with their logs and no piece left in it.
    std::vector<std::string> beside = filesOtherThan(scratch.path(), {"slurm.mkv", "here.mkv"});
    ASSERT_EQ(beside.size(), 1u);
    std::vector<std::string> logs = {"piece.sh", "join.sh", "join.log"};
    for (int k = 1; k <= 6; ++k)
        logs.push_back("piece-" + std::to_string(k) + ".log");
    EXPECT_EQ(filesOtherThan(scratch / beside.front(), logs), std::vector<std::string>{});
}

TEST_F(SlurmCapture, APieceThatFailsCancelsTheOthersAndTheJoinAndSaysWhy)
{
    // Piece 1 fails once the five others have started, and they would wait for ever unless
    // they were cancelled.
    const fs::path never = scratch.makeFifo("never");
    const fs::path started = scratch.makeDirectory("started");
    // clang-format off
    std::string wrapper = R"(#!/bin/bash
case " $* " in
*" --piece 1/6 "*)
    for ((i = 0; i < 600; ++i)); do [ $(ls STARTED | wc -l) -lt 5 ] || break; sleep 0.1; done
    echo 'kaleidor: the disk is on fire' >&2
    exit 1 ;;
*" --piece "*)
    touch STARTED/$SLURM_ARRAY_TASK_ID
    read -r nothing <NEVER ;;
esac
exec PROGRAM "$@"
)";
    // clang-format on
    wrapper = std::regex_replace(wrapper, std::regex("STARTED"), started.string());
    wrapper = std::regex_replace(wrapper, std::regex("NEVER"), never.string());
    wrapper = std::regex_replace(wrapper, std::regex("PROGRAM"), KALEIDOR_BINARY);
    const fs::path program = scratch.writeFile("kaleidor", wrapper);
    fs::permissions(program, fs::perms(0755));

    const fs::path video = scratch / "slurm.mkv";
    const CommandResult run = captureOnSlurm(video, program.string());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the join ended CANCELLED"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("capture-on-slurm: piece 1: kaleidor: the disk is on fire"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(video));

    const auto [pieces, join] = jobIds(run.out);
    ASSERT_FALSE(join.empty()) << run.out;
    EXPECT_EQ(cluster->jobField(join, "JobState"), (std::map<int, std::string>{{0, "CANCELLED"}}));
    ASSERT_TRUE(cluster->waitUntilDone(pieces)) << "pieces still in the queue";
    const std::map<int, std::string> tasks = cluster->jobField(pieces, "JobState");
    ASSERT_EQ(tasks.size(), 6u);
    EXPECT_EQ(tasks.at(1), "FAILED");
    for (int k = 2; k <= 6; ++k)
        EXPECT_EQ(tasks.at(k), "CANCELLED") << "piece " << k;
}

} // namespace
