// The scripts that render the pieces of a capture on other machines, on real ones started by
// each test: over ssh, two test hosts of sshd, each with a disk of its own, where the pieces are
// rendered by the program installed there, come back, join into the frames of a capture made
// here and leave nothing behind; on Slurm, a one-node cluster, where an array job of pieces and
// the join that waits for them do the same. A piece whose host goes away while it renders is
// rendered on the other host, and a Slurm task killed partway through its piece renders it
// again, each retry named, with the same frames. A piece that fails every try stops the run with
// its own line, and leaves nothing running (on Slurm: the other pieces and the join are
// cancelled).
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/slurmTestCluster.h"
#include "support/sshTestHosts.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 120;
constexpr double hostsRunSeconds = 480;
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

    // The script, run here with this build, its pieces cut in six (or as many as given) for the
    // two hosts alone; bounded in time.
    CommandResult captureOnHosts(const fs::path& video, int pieces = 6)
    {
        std::vector<std::string> command = {"timeout",
                                            std::to_string(int(hostsRunSeconds)),
                                            "env",
                                            "-u",
                                            "DISPLAY",
                                            "KALEIDOR_BINARY=" KALEIDOR_BINARY,
                                            "PARALLEL_SSH=" + hosts->sshCommand(),
                                            KALEIDOR_SOURCE_DIR "/scripts/capture-on-hosts.sh",
                                            video.string(),
                                            "--sshlogin",
                                            "1/127.0.0.2,1/127.0.0.3",
                                            "--pieces",
                                            std::to_string(pieces)};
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

TEST_F(HostsCapture, APieceWhoseHostGoesAwayIsRenderedOnTheOtherAndSaidSo)
{
    // The second host's first piece waits there until the host is stopped under it. Two pieces,
    // as the first host renders them all in the end.
    hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, {"127.0.0.3", 0, true}}, work);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();
    ASSERT_NO_FATAL_FAILURE(captureHere());

    const fs::path video = work / "hosts.mkv";
    std::future<CommandResult> run =
        std::async(std::launch::async, [&] { return captureOnHosts(video, 2); });
    std::vector<std::string> held = hosts->kaleidorRuns(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (held.empty() && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout)
        held = hosts->kaleidorRuns(1);
    hosts->stop(1);
    const CommandResult done = run.get();
    ASSERT_EQ(held.size(), 1u) << "the second host took no piece: " << done.err;
    std::smatch piece;
    ASSERT_TRUE(std::regex_search(held[0], piece, std::regex("--piece ([0-9]+)/2 "))) << held[0];

    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.err.find("capture-on-hosts: piece " + piece[1].str() +
                            " failed on 127.0.0.3 (ssh lost the machine or could not reach "
                            "it), and was rendered again on 127.0.0.2 (try 2 of 3)\n"),
              std::string::npos)
        << done.err;
    EXPECT_NE(done.err.find("Joining 2 pieces into " + video.string()), std::string::npos)
        << done.err;
    EXPECT_EQ(hosts->kaleidorRuns(0).size(), 2u);
    EXPECT_EQ(frameHashes(video), frameHashes(here()));
    EXPECT_EQ(filesOtherThan(work, {"hosts.mkv"}), std::vector<std::string>{});
}

TEST_F(HostsCapture, APieceThatFailsOnEveryHostEndsTheRunWithItsLineAndNothingRunning)
{
    // Each host's disk is too small for any piece.
    hosts.emplace(
        std::vector<SshTestHostSettings>{{"127.0.0.2", 64 * 1024}, {"127.0.0.3", 64 * 1024}}, work);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();

    const fs::path video = work / "hosts.mkv";
    const CommandResult run = captureOnHosts(video);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("kaleidor: ffmpeg failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    // Its three tries: on one host, on the other, then on either.
    std::smatch tries;
    ASSERT_TRUE(std::regex_search(
        run.err, tries,
        std::regex("capture-on-hosts: piece [0-9] failed on (127.0.0.[23]) \\(exit status 1\\); "
                   "on (127.0.0.[23]) \\(exit status 1\\); on 127.0.0.[23] \\(exit status 1\\)\n")))
        << run.err;
    EXPECT_NE(tries[1], tries[2]);
    EXPECT_NE(run.err.find("capture-on-hosts: a piece failed 3 tries, as said above, so nothing "
                           "was joined"),
              std::string::npos)
        << run.err;
    for (std::size_t host = 0; host < 2; ++host)
        EXPECT_FALSE(hosts->kaleidorRuns(host).empty()) << "host " << host << " rendered nothing";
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

    // What the jobs' folder holds besides the jobs' scripts and the logs of the six pieces and
    // the join.
    static std::vector<std::string> otherThanScriptsAndLogs(const fs::path& jobsFolder)
    {
        std::vector<std::string> logs = {"piece.sh", "join.sh", "join.log"};
        for (int k = 1; k <= 6; ++k)
            logs.push_back("piece-" + std::to_string(k) + ".log");
        return filesOtherThan(jobsFolder, logs);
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
    EXPECT_EQ(otherThanScriptsAndLogs(scratch / beside.front()), std::vector<std::string>{});
}

TEST_F(SlurmCapture, ATaskKilledPartwayThroughItsPieceRendersItAgainWithTheSameFrames)
{
    ASSERT_NO_FATAL_FAILURE(captureHere());
    // The first run of piece 3 renders a range far longer than its own, and is killed by
    // SIGKILL once it has written some frames, in its hidden working files (SIGKILL, which the
    // sanitizers cannot turn into an exit status of their own); every other run is the
    // program's own.
    const fs::path firstRun = scratch / "first-run";
    // clang-format off
    std::string wrapper = R"sh(#!/bin/bash
case " $* " in
*" --piece 3/6 "*)
    if mkdir FIRST 2>/dev/null; then
        arguments=("$@")
        for i in "${!arguments[@]}"; do [ "${arguments[i]}" != --to ] || arguments[i + 1]=80; done
        PROGRAM "${arguments[@]}" &
        for ((i = 0; i < 1200; ++i)); do
            if [ -n "$(find . -path './.piece-3.nut.*' -type f -size +0 -print -quit)" ]; then
                touch FIRST/partway
                break
            fi
            sleep 0.05
        done
        kill -KILL $!
        wait $!
        exit
    fi ;;
esac
exec PROGRAM "$@"
)sh";
    // clang-format on
    wrapper = std::regex_replace(wrapper, std::regex("FIRST"), firstRun.string());
    wrapper = std::regex_replace(wrapper, std::regex("PROGRAM"), KALEIDOR_BINARY);
    const fs::path program = scratch.writeFile("kaleidor", wrapper);
    fs::permissions(program, fs::perms(0755));

    const fs::path video = scratch / "slurm.mkv";
    const CommandResult done = captureOnSlurm(video, program.string(), {"--cpus-per-task=2"});
    EXPECT_TRUE(fs::exists(firstRun / "partway")) << "piece 3 was killed before it wrote a frame";
    std::vector<std::string> beside =
        filesOtherThan(scratch.path(), {"slurm.mkv", "here.mkv", "kaleidor", "first-run"});
    ASSERT_EQ(beside.size(), 1u);
    const fs::path jobsFolder = scratch / beside.front();
    ASSERT_EQ(done.exitCode, 0) << done.out << done.err << "piece 3 said:\n"
                                << readFileText(jobsFolder / "piece-3.log") << "the join said:\n"
                                << readFileText(jobsFolder / "join.log");
    EXPECT_TRUE(std::regex_search(
        done.err, std::regex("capture-on-slurm: piece 3 failed \\(killed by signal 9\\) on "
                             "[^;\n]+; rendering it again \\(try 2 of 3\\)\n")))
        << done.err;
    const auto [pieces, join] = jobIds(done.out);
    ASSERT_FALSE(join.empty()) << done.out;
    const std::map<int, std::string> tasks = cluster->jobField(pieces, "JobState");
    ASSERT_EQ(tasks.size(), 6u);
    for (const auto& [task, state] : tasks)
        EXPECT_EQ(state, "COMPLETED") << "piece " << task;
    EXPECT_EQ(frameHashes(video), frameHashes(here()));
    // No piece, and nothing of the killed try, is left beside the logs.
    EXPECT_EQ(otherThanScriptsAndLogs(jobsFolder), std::vector<std::string>{});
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
