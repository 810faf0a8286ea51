// Captures in worker processes and from pieces, for every container and mode: the frames at
// steps of 1/fps with one soundtrack as long, the same frames bit for bit however the work is
// shared, and nothing of the capture's left running when it is stopped.
#include "process/processTable.h"
#include "support/adoptingOrphans.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sched.h>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 600;

// The arguments of a test's runs: each run's own, then those all its runs share.
auto followedBy(std::vector<std::string> shared)
{
    return [shared = std::move(shared)](std::vector<std::string> own) {
        own.insert(own.end(), shared.begin(), shared.end());
        return own;
    };
}

class ParallelCapture : public ::testing::Test
{
protected:
    // Runs kaleidor with these arguments in the assets' copy, to its end.
    void kaleidor(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = kaleidorCommand;
        command.insert(command.end(), arguments.begin(), arguments.end());
        RunningProgram run(server, assets.path(), {}, command);
        ASSERT_TRUE(run.waitForExit(runSeconds)) << "still running";
        ASSERT_EQ(run.exitCode(), 0) << run.standardError();
        lastError = run.standardError();
    }

    std::string lastError; // what the last run wrote on its standard error

    XvfbServer server;
    AssetsCopy assets;
};

TEST_F(ParallelCapture, WorkersLivingOnFromPieceToPieceGiveTheFramesOfOneBitForBitAcrossASceneBound)
{
    const auto with =
        followedBy({"--lossless", "--size", "320x180", "--from", "59", "--to", "61.5"});
    kaleidor(with({"--capture", "one.mkv", "--jobs", "1", "--quiet"}));
    kaleidor(with({"--capture", "two.mkv", "--jobs", "2"}));
    // More pieces than workers: at least one worker rendered several pieces in turn.
    unsigned pieces = 0;
    const std::size_t joining = lastError.find("Joining ");
    ASSERT_NE(joining, std::string::npos) << lastError;
    ASSERT_EQ(std::sscanf(lastError.c_str() + joining, "Joining %u pieces", &pieces), 1);
    EXPECT_GT(pieces, 2u);

    const std::vector<std::string> one = frameHashes(assets / "one.mkv");
    ASSERT_EQ(one.size(), 150u);
    EXPECT_EQ(frameHashes(assets / "two.mkv"), one);
    EXPECT_NE(one[59], one[60]) << "the scene change should show";
}

struct Format
{
    const char* name;
    const char* extension;
    bool lossless;
    const char* videoCodec;
    const char* audioCodec;
    // How far a frame's time may lie from first + n / fps: MP4's time base holds 1/60 s
    // exactly, Matroska counts in milliseconds. So do WebM's pieces, so a WebM frame's time is
    // rounded twice: once in its piece, once where the piece starts.
    double timeTolerance;
};

const Format formats[] = {
    {"mp4", ".mp4", false, "h264", "aac", 2e-6},
    {"mkv", ".mkv", false, "h264", "vorbis", 6e-4},
    {"mkvLossless", ".mkv", true, "ffv1", "vorbis", 6e-4},
    {"webm", ".webm", false, "vp9", "vorbis", 1.1e-3},
};

void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

enum class Way {
    withSound,    // one capture, soundtrack and all
    piecesJoined, // two --no-audio pieces, then --join adds the soundtrack
};

void PrintTo(Way way, std::ostream* out)
{
    *out << (way == Way::withSound ? "with sound" : "--no-audio pieces joined");
}

using WayCase = std::tuple<Format, int, Way>;

class CaptureWay : public ParallelCapture, public ::testing::WithParamInterface<WayCase>
{
protected:
    // Two seconds across the bound of scenes 4 and 5 at 60 s, small: at --jobs 4 the range
    // and each half of it is cut into pieces for four workers.
    std::vector<std::string> captureArguments(const std::string& file, const char* from,
                                              const char* to, int jobs, bool lossless)
    {
        std::vector<std::string> arguments = {
            "--capture", file,   "--size", "160x90", "--from",
            from,        "--to", to,       "--jobs", std::to_string(jobs),
            "--quiet"};
        if (lossless)
            arguments.push_back("--lossless");
        return arguments;
    }

    // Writes the video of the range in that way and returns its name.
    std::string make(const Format& format, int jobs, Way way)
    {
        const std::string name = "jobs" + std::to_string(jobs) +
                                 (way == Way::withSound ? "-whole" : "-joined") + format.extension;
        if (way == Way::withSound) {
            kaleidor(captureArguments(name, "59", "61", jobs, format.lossless));
            return name;
        }
        const std::string first = "first-" + name;
        const std::string second = "second-" + name;
        std::vector<std::string> arguments =
            captureArguments(first, "59", "60", jobs, format.lossless);
        arguments.push_back("--no-audio");
        kaleidor(arguments);
        arguments = captureArguments(second, "60", "61", jobs, format.lossless);
        arguments.push_back("--no-audio");
        kaleidor(arguments);
        kaleidor({"--join", name, first, second, "--quiet"});
        return name;
    }
};

TEST_P(CaptureWay, GivesEveryFrameAtItsTimeWithOneSoundtrackAndDecodesClean)
{
    const auto& [format, jobs, way] = GetParam();
    const std::string name = make(format, jobs, way);
    if (HasFatalFailure())
        return;
    const fs::path video = assets / name;

    ASSERT_EQ(streamCount(video, "v"), 1);
    auto stream = probeStream(video, "v:0");
    EXPECT_EQ(stream["codec_name"], format.videoCodec);
    EXPECT_EQ(stream["nb_read_frames"], "120");
    const std::vector<double> times = packetTimes(video, "v:0");
    ASSERT_EQ(times.size(), 120u);
    for (std::size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR(times[i] - times.front(), static_cast<double>(i) / 60, format.timeTolerance)
            << "frame " << i;
    ASSERT_EQ(streamCount(video, "a"), 1);
    EXPECT_EQ(probeStream(video, "a:0")["codec_name"], format.audioCodec);
    EXPECT_NEAR(streamSpan(video, "a:0"), 2.0, 0.05);
    EXPECT_EQ(decodeErrors(video), "");

    if (!format.lossless)
        return;
    const std::vector<std::string> frames = frameHashes(video);
    ASSERT_EQ(frames.size(), 120u);
    EXPECT_NE(frames[59], frames[60]) << "the scene change should show";
    if (jobs != 1 || way != Way::withSound) {
        const std::string reference = make(format, 1, Way::withSound);
        EXPECT_EQ(frames, frameHashes(assets / reference)) << "unlike one process's frames";
    }
}

std::string wayCaseName(const ::testing::TestParamInfo<WayCase>& info)
{
    const auto& [format, jobs, way] = info.param;
    return std::string(format.name) + "_jobs" + std::to_string(jobs) +
           (way == Way::withSound ? "_withSound" : "_noAudioPiecesJoined");
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureWay,
                         ::testing::Combine(::testing::ValuesIn(formats), ::testing::Values(1, 4),
                                            ::testing::Values(Way::withSound, Way::piecesJoined)),
                         wayCaseName);

TEST_F(ParallelCapture, InterruptedWithWorkersRunningLeavesNoProcessNotEvenAZombie)
{
    const AdoptingOrphans orphans;
    ASSERT_TRUE(orphans.adopting);
    std::vector<std::string> command = kaleidorCommand;
    for (const char* argument : {"--capture", "long.mp4", "--size", "320x180", "--from", "55",
                                 "--to", "65", "--jobs", "4", "--quiet"})
        command.push_back(argument);
    RunningProgram run(server, assets.path(), {}, command);

    // Mid-run: once a worker, under the program's own name, has its encoder at work.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::vector<std::string> workerNames;
    bool encoding = false;
    while (!encoding && std::chrono::steady_clock::now() < deadline) {
        workerNames.clear();
        for (const ProcessEntry& worker : childrenOf(run.pid())) {
            // Beside the workers, the soundtrack's own encoder, while it lasts.
            if (worker.name == "ffmpeg")
                continue;
            workerNames.push_back(worker.name);
            for (const ProcessEntry& encoder : childrenOf(worker.pid))
                encoding = encoding || encoder.name == "ffmpeg";
        }
        if (!encoding)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(encoding) << run.standardError();
    EXPECT_EQ(std::count(workerNames.begin(), workerNames.end(), "kaleidor"),
              static_cast<std::ptrdiff_t>(workerNames.size()))
        << "a worker bears another name than the program's";

    kill(run.pid(), SIGINT);
    ASSERT_TRUE(run.waitForExit(runSeconds));
    EXPECT_EQ(run.exitCode(), 128 + SIGINT) << run.standardError();
    EXPECT_EQ(orphans.adopted(), std::vector<std::string>{});
}

TEST_F(ParallelCapture, PiecesWrittenApartAndJoinedInAnyOrderEqualOneCapture)
{
    const auto with =
        followedBy({"--lossless", "--size", "320x180", "--quiet", "--from", "20", "--to", "22.5"});
    kaleidor(with({"--capture", "whole.mkv", "--jobs", "1"}));
    for (const char* piece : {"1", "2", "3"})
        kaleidor(with({"--capture", std::string("p") + piece + ".nut", "--piece",
                       std::string(piece) + "/3"}));
    // The first piece carries the soundtrack of all three, the others none.
    EXPECT_EQ(streamCount(assets / "p1.nut", "a"), 1);
    EXPECT_EQ(streamCount(assets / "p2.nut", "a"), 0);
    EXPECT_EQ(streamCount(assets / "p3.nut", "a"), 0);
    kaleidor({"--join", "joined.mkv", "p3.nut", "p1.nut", "p2.nut", "--quiet"});

    const std::vector<std::string> whole = frameHashes(assets / "whole.mkv");
    ASSERT_EQ(whole.size(), 150u);
    EXPECT_EQ(frameHashes(assets / "joined.mkv"), whole);
    ASSERT_EQ(streamCount(assets / "joined.mkv", "a"), 1);
    EXPECT_NEAR(streamSpan(assets / "joined.mkv", "a:0"), 2.5, 0.05);
}

// The first piece's soundtrack is copied, so the join needs no soundtrack file of its own; but
// only where it spans the pieces joined. Joined without the pieces it reaches over, or made
// with --no-audio, the join would cut the soundtrack from the track, and here finds none.
TEST_F(ParallelCapture, TheFirstPiecesSoundtrackIsCopiedOnlyWhereItSpansTheJoin)
{
    const auto with = followedBy({"--size", "160x90", "--quiet", "--from", "20", "--to", "22"});
    for (const char* piece : {"1", "2"})
        kaleidor(with({"--capture", std::string("p") + piece + ".mp4", "--piece",
                       std::string(piece) + "/2", "--jobs", "1"}));
    kaleidor(with({"--capture", "silent1.mp4", "--piece", "1/2", "--no-audio"}));
    EXPECT_EQ(streamCount(assets / "silent1.mp4", "a"), 0);
    const fs::path noTrack = assets / "no-assets";
    fs::create_directory(noTrack);
    auto joinWithoutTrack = [&](const std::string& output, std::vector<std::string> pieces) {
        pieces.insert(pieces.begin(), {"--join", output});
        pieces.insert(pieces.end(), {"--quiet", "--assets", noTrack.string()});
        kaleidor(pieces);
    };

    joinWithoutTrack("whole.mp4", {"p2.mp4", "p1.mp4"});
    EXPECT_EQ(storedStreamHash(assets / "whole.mp4", "a:0"),
              storedStreamHash(assets / "p1.mp4", "a:0"));
    EXPECT_NEAR(streamSpan(assets / "whole.mp4", "a:0"), 2.0, 0.05);
    EXPECT_EQ(lastError, "");

    const struct
    {
        const char* why;
        std::vector<std::string> pieces;
    } silent[] = {
        {"the first piece alone", {"p1.mp4"}},
        {"a first piece made with --no-audio", {"silent1.mp4", "p2.mp4"}},
    };
    for (const auto& c : silent) {
        joinWithoutTrack("silent.mp4", c.pieces);
        EXPECT_EQ(streamCount(assets / "silent.mp4", "a"), 0) << c.why;
        EXPECT_NE(lastError.find("the video will be silent"), std::string::npos)
            << c.why << ": " << lastError;
    }

    // Asked for no sound, the join has none, not even the first piece's, and says nothing of
    // it: it is the video a capture of the range with --no-audio makes.
    kaleidor(with({"--capture", "one.mp4", "--no-audio", "--jobs", "1"}));
    kaleidor({"--join", "asked.mp4", "p1.mp4", "p2.mp4", "--no-audio", "--quiet"});
    EXPECT_EQ(lastError, "");
    EXPECT_EQ(streamCount(assets / "asked.mp4", "a"), 0);
    EXPECT_EQ(streamCount(assets / "asked.mp4", "v"), 1);
    EXPECT_EQ(fileComment(assets / "asked.mp4"), "kaleidor frames 1200 to 1320 at 60 fps");
    EXPECT_EQ(fileComment(assets / "asked.mp4"), fileComment(assets / "one.mp4"));
}

// A piece on a node or a host's slot has the cores its CPU set gives it, as Slurm and taskset
// set it: with no --jobs it starts a worker on each, each with one render thread. Each worker
// starts its own encoder, which a stand-in for ffmpeg on PATH counts before the real one runs.
TEST_F(ParallelCapture, APieceInANarrowedCpuSetStartsAWorkerForEachOfItsCores)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &own))
            cores.push_back(cpu);
    if (cores.size() < 3)
        GTEST_SKIP() << "fewer than three cores: no set of two or more narrower than the whole";
    cores.resize(std::min<std::size_t>(3, cores.size() - 1));
    std::string set;
    for (const int cpu : cores)
        set += (set.empty() ? "" : ",") + std::to_string(cpu);

    ScratchDirectory tools;
    const fs::path log = tools / "encoders.log";
    tools.writeFile("ffmpeg", "#!/bin/sh\necho \"$PPID $LP_NUM_THREADS\" >>'" + log.string() +
                                  "'\nexec /usr/bin/ffmpeg \"$@\"\n");
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    // Lossless, whose pieces are as short as their cost allows: those of a stream that keeps a
    // level's rate hold a second or more, and this piece is shorter than three.
    const std::vector<std::string> command = {
        "taskset",    "-c",      set,      KALEIDOR_BINARY, "--capture", "piece.mkv",
        "--lossless", "--piece", "2/3",    "--from",        "60",        "--to",
        "62",         "--size",  "160x90", "--quiet"};
    RunningProgram run(
        server, assets.path(),
        {"ALSOFT_DRIVERS=null", "PATH=" + tools.path().string() + ":" + std::getenv("PATH")},
        command);
    ASSERT_TRUE(run.waitForExit(runSeconds)) << "still running";
    ASSERT_EQ(run.exitCode(), 0) << run.standardError();

    std::set<std::string> workers;
    std::set<std::string> renderThreads;
    std::ifstream lines(log);
    for (std::string worker, threads; lines >> worker >> threads;) {
        workers.insert(worker);
        renderThreads.insert(threads);
    }
    EXPECT_EQ(workers.size(), cores.size()) << "CPU set " << set;
    EXPECT_EQ(renderThreads, std::set<std::string>{"1"});
}

TEST_F(ParallelCapture, TheScriptForOtherMachinesMakesTheSameVideoWithLocalJobs)
{
    kaleidor({"--capture", "whole.mkv", "--lossless", "--size", "320x180", "--from", "20", "--to",
              "22.5", "--quiet", "--jobs", "1"});
    const fs::path joined = assets / "hosts.mkv";
    const std::string command = "KALEIDOR_BINARY='" KALEIDOR_BINARY "' '" KALEIDOR_SOURCE_DIR
                                "/scripts/capture-on-hosts.sh' '" +
                                joined.string() +
                                "' --sshlogin 2/: --from 20 --to 22.5 --size 320x180 --lossless "
                                "</dev/null >/dev/null 2>&1";
    ASSERT_EQ(runWithDisplay(server, command), 0);
    EXPECT_EQ(frameHashes(joined), frameHashes(assets / "whole.mkv"));
    EXPECT_EQ(streamCount(joined, "a"), 1);
}

// The assets named are those of the plan, of the pieces rendered here and of the join, run from
// another folder: the demo of a soundtrack of a second and a half, whose pieces meet only when
// each reckons with its length.
TEST_F(ParallelCapture, TheScriptForOtherMachinesTakesTheAssetsNamed)
{
    assets.shortenMusic(1.5);
    kaleidor(
        {"--capture", "whole.mkv", "--lossless", "--size", "160x90", "--quiet", "--jobs", "1"});
    ScratchDirectory elsewhere;
    const fs::path joined = elsewhere / "hosts.mkv";
    const std::string command = "cd / && KALEIDOR_BINARY='" KALEIDOR_BINARY
                                "' '" KALEIDOR_SOURCE_DIR "/scripts/capture-on-hosts.sh' '" +
                                joined.string() + "' --sshlogin 2/: --assets '" +
                                assets.path().string() +
                                "' --size 160x90 --lossless </dev/null >/dev/null 2>&1";
    ASSERT_EQ(runWithDisplay(server, command), 0);
    const std::vector<std::string> whole = frameHashes(assets / "whole.mkv");
    ASSERT_EQ(whole.size(), 90u);
    EXPECT_EQ(frameHashes(joined), whole);
    ASSERT_EQ(streamCount(joined, "a"), 1);
    EXPECT_NEAR(streamSpan(joined, "a:0"), 1.5, 0.05);
}

} // namespace
