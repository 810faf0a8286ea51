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

#include <algorithm>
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

    // The capture here, as one process, with no display at all: the range's unless told.
    void captureHere(const fs::path& file, const std::vector<std::string>& options = range)
    {
        std::vector<std::string> local = {
            "env",       "-u",          "DISPLAY",  KALEIDOR_BINARY,
            "--capture", file.string(), "--assets", KALEIDOR_ASSETS_DIR,
            "--quiet",   "--jobs",      "1"};
        local.insert(local.end(), options.begin(), options.end());
        const CommandResult capture = runCommand(local);
        ASSERT_EQ(capture.exitCode, 0) << capture.err;
    }
    void captureHere() { captureHere(here()); }
    fs::path here() const { return scratch / "here.mkv"; }

    // "1/A,1/B": one slot on each host, by the address ssh reaches it at.
    std::string logins() const { return "1/" + hosts->address(0) + ",1/" + hosts->address(1); }

    // The script, run here with this build, its pieces cut in six (or as many as given) for the
    // two hosts alone, with these words for the capture and the farm (the range's by default);
    // bounded in time.
    CommandResult captureOnHosts(const fs::path& video, int pieces = 6,
                                 const std::vector<std::string>& options = range)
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
                                            logins(),
                                            "--pieces",
                                            std::to_string(pieces)};
        command.insert(command.end(), options.begin(), options.end());
        return runCommand(command);
    }

    // The script with --wait, six pieces (or as many as given) of the range (or these words for
    // the capture), and the program named; bounded in time.
    CommandResult captureOnSlurm(const fs::path& video, const std::string& program,
                                 const std::vector<std::string>& sbatchOptions = {}, int pieces = 6,
                                 const std::vector<std::string>& options = range)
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
                                            std::to_string(pieces)};
        command.insert(command.end(), options.begin(), options.end());
        if (!sbatchOptions.empty())
            command.push_back("--");
        command.insert(command.end(), sbatchOptions.begin(), sbatchOptions.end());
        return runCommand(command);
    }

    ScratchDirectory scratch;
    fs::path work = scratch / "work";
    std::optional<SshTestHosts> hosts;
    std::optional<SlurmTestCluster> cluster;
};

class HostsCapture : public CaptureElsewhere
{
protected:
    void SetUp() override
    {
        CaptureElsewhere::SetUp();
        fs::create_directory(work);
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

// Each codec through each farm, over the pairs that matter: masters for editing in .mov, AV1
// for the video sites, H.264 for players. The farms take the program's own options, and the
// pieces go in the codec's piece container: a codec coding each frame alone gives the frames of
// the program's own capture in one process bit for bit, one predicting frames from others starts
// afresh at each piece, and stays as close to them as a join in one machine does. Six frames of
// the costliest scene, small, cut in three: a fifth of a second, or for a codec whose level's
// rate caps keep a second in each piece, three seconds at 2 fps. With --no-audio, the farm's
// video is as silent as the program's own.
enum class Farm { hosts, slurm };

struct FarmCodecCase
{
    Farm farm;
    const char* codec; // as --codec names it
    const char* file;
    const char* codecName; // as ffprobe names it
    const char* profile;
    const char* soundCodec; // nothing: captured with --no-audio
    bool framesAlone;
    // The worst frame's SSIM against the one capture's, as for pieces joined in one machine.
    double leastSsim;
    bool rateCaps;
};

std::string farmCaseName(const ::testing::TestParamInfo<FarmCodecCase>& info)
{
    const FarmCodecCase& c = info.param;
    return std::string(c.farm == Farm::hosts ? "hosts_" : "slurm_") + c.codec + "_" +
           fs::path(c.file).extension().string().substr(1) + (c.soundCodec ? "" : "_noAudio");
}

void PrintTo(const FarmCodecCase& c, std::ostream* out)
{
    *out << c.codec << " in " << c.file << (c.farm == Farm::hosts ? " over ssh" : " on Slurm")
         << (c.soundCodec ? "" : " with --no-audio");
}

const std::vector<std::string> sixFrames = {"--size", "320x180", "--fps", "30",
                                            "--from", "48",      "--to",  "48.2"};
const std::vector<std::string> sixFramesASecondApart = {"--size", "320x180", "--fps", "2",
                                                        "--from", "48",      "--to",  "51"};

class CodecThroughFarm : public CaptureElsewhere,
                         public ::testing::WithParamInterface<FarmCodecCase>
{
};

TEST_P(CodecThroughFarm, ReadsBackAsAskedWithTheFramesOfTheProgramsOwnCapture)
{
    const FarmCodecCase& c = GetParam();
    fs::create_directory(work);
    std::vector<std::string> options = {"--codec", c.codec};
    const std::vector<std::string>& frames = c.rateCaps ? sixFramesASecondApart : sixFrames;
    options.insert(options.end(), frames.begin(), frames.end());
    if (!c.soundCodec)
        options.push_back("--no-audio");
    const fs::path one = scratch / (std::string("one") + fs::path(c.file).extension().string());
    ASSERT_NO_FATAL_FAILURE(captureHere(one, options));

    const fs::path video = work / c.file;
    CommandResult run;
    if (c.farm == Farm::hosts) {
        hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, {"127.0.0.3"}}, work);
        ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();
        run = captureOnHosts(video, 3, options);
    } else {
        cluster.emplace();
        ASSERT_TRUE(cluster->started()) << cluster->whyNotStarted();
        run = captureOnSlurm(video, KALEIDOR_BINARY, {}, 3, options);
    }
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    if (hosts) {
        for (std::size_t host = 0; host < 2; ++host)
            for (const std::string& arguments : hosts->kaleidorRuns(host))
                EXPECT_NE(arguments.find("--codec " + std::string(c.codec) + " "),
                          std::string::npos)
                    << arguments;
    }

    auto stream = probeStream(video, "v:0");
    EXPECT_EQ(stream["codec_name"], c.codecName);
    EXPECT_EQ(stream["profile"], c.profile);
    EXPECT_EQ(stream["nb_read_frames"], "6");
    if (c.soundCodec) {
        ASSERT_EQ(streamCount(video, "a"), 1);
        EXPECT_EQ(probeStream(video, "a:0")["codec_name"], c.soundCodec);
        EXPECT_EQ(probeStream(one, "a:0")["codec_name"], c.soundCodec);
    } else {
        EXPECT_EQ(streamCount(one, "a"), 0);
        EXPECT_EQ(streamCount(video, "a"), 0);
        // Tagged with its frames, as the program's own silent capture is.
        EXPECT_NE(fileComment(one), "");
        EXPECT_EQ(fileComment(video), fileComment(one));
    }
    EXPECT_EQ(decodeErrors(video), "");
    const std::vector<std::string> framesHere = frameHashes(one);
    ASSERT_EQ(framesHere.size(), 6u);
    if (c.framesAlone) {
        EXPECT_EQ(frameHashes(video), framesHere);
    } else {
        const std::vector<double> ssims = frameSsims(video, one);
        ASSERT_EQ(ssims.size(), 6u);
        const double worst = *std::min_element(ssims.begin(), ssims.end());
        std::cout << c.codec << " in " << c.file << ": worst frame's SSIM against one capture's "
                  << worst << "\n";
        EXPECT_GE(worst, c.leastSsim);
    }
    // Beside the video, nothing but the jobs' folder of a Slurm capture.
    const std::vector<std::string> beside = filesOtherThan(work, {c.file});
    EXPECT_EQ(beside.size(), c.farm == Farm::slurm ? 1u : 0u) << ::testing::PrintToString(beside);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodecThroughFarm,
    ::testing::Values(
        FarmCodecCase{Farm::hosts, "prores", "farm.mov", "prores", "HQ", "pcm_s24le", true, 1,
                      false},
        FarmCodecCase{Farm::hosts, "av1", "farm.mkv", "av1", "Main", "vorbis", false, 0.82, false},
        FarmCodecCase{Farm::hosts, "h264", "farm.mp4", "h264", "High", "aac", false, 0.84, true},
        FarmCodecCase{Farm::hosts, "h264", "farm.mp4", "h264", "High", nullptr, false, 0.84, true},
        FarmCodecCase{Farm::slurm, "dnxhr", "farm.mov", "dnxhd", "DNXHR HQX", "pcm_s24le", true, 1,
                      false},
        FarmCodecCase{Farm::slurm, "h264", "farm.mp4", "h264", "High", "aac", false, 0.84, true},
        FarmCodecCase{Farm::slurm, "prores", "farm.mov", "prores", "HQ", nullptr, true, 1, false}),
    farmCaseName);

// A bad option through either farm is the program's own line and exit status 2, at once, before
// any piece is sent or submitted, and leaves nothing beside the output: the farm asks the
// program first. So is more --pieces than the plan allows, in the farm's own line.
struct BadFarmOption
{
    const char* file;
    std::vector<std::string> options;
    int pieces = 6;
    // The farm's line after its name, where it is not the program's.
    const char* farmLine = nullptr;
};

const BadFarmOption badFarmOptions[] = {
    {"bad.mp4", {"--codec", "prores"}},                // a codec the container does not take
    {"bad.mkv", {"--crf", "99"}},                      // off h264's scale
    {"bad.mkv", {"--codec", "prores", "--crf", "20"}}, // a codec with no crf scale
    {"bad.mp4", {"--size", "abc"}},
    {"bad.mp4", {"--size", "321x180"}},
    {"bad.mov", {"--from", "90"}}, // past the soundtrack's end
    {"bad.mov", {"--from", "30", "--to", "20"}},
    {"bad.avi", {}},                              // a container the program does not write
    {"bad.mkv", {"--assets", "/no/such/assets"}}, // the farm's assets are the program's to find
    {"bad.mkv",
     {"--lossless", "--from", "20", "--to", "20.05"},
     4,
     "--pieces 4 is more than the 3 frames of the capture"},
    {"bad.mp4",
     {"--from", "20", "--to", "22"},
     3,
     "--pieces 3 is more than the 120 frames of the capture hold: 2 at most, as each piece of h264 "
     "holds 60 frames at least, for its level's rate caps"},
};

// The line the farm's script says: the program's own for the capture, run here (with the
// tree's assets unless others are named), or the farm's.
std::string expectedLine(const BadFarmOption& bad, const fs::path& folder, const char* script)
{
    if (bad.farmLine)
        return std::string(script) + ": " + bad.farmLine + "\n";
    std::vector<std::string> command = {KALEIDOR_BINARY, "--capture", (folder / bad.file).string()};
    if (std::find(bad.options.begin(), bad.options.end(), "--assets") == bad.options.end())
        command.insert(command.end(), {"--assets", KALEIDOR_ASSETS_DIR});
    command.insert(command.end(), bad.options.begin(), bad.options.end());
    const CommandResult run = runCommand(command);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    return run.err;
}

TEST_F(HostsCapture, ABadOptionIsTheProgramsOwnLineBeforeAnyPieceIsSent)
{
    hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, {"127.0.0.3"}}, work);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();
    for (const BadFarmOption& bad : badFarmOptions) {
        SCOPED_TRACE(bad.file + ::testing::PrintToString(bad.options));
        const std::string line = expectedLine(bad, work, "capture-on-hosts");
        ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        const auto started = std::chrono::steady_clock::now();
        const CommandResult run = captureOnHosts(work / bad.file, bad.pieces, bad.options);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, line);
        // Nothing was tried: no machine's start-up, let alone three.
        EXPECT_LT(took.count(), 20);
        EXPECT_EQ(filesOtherThan(work, {}), std::vector<std::string>{});
    }
    for (std::size_t host = 0; host < 2; ++host)
        EXPECT_EQ(hosts->kaleidorRuns(host), std::vector<std::string>{}) << "host " << host;
}

// A host that stops answering mid-piece, as a table: one frozen (its sshd and everything it
// runs stopped by SIGSTOP, then continued once the capture is done), one whose every packet is
// lost, both ways, by nftables in a loopback of the test's own, where the hosts, the farm script
// and its ssh all run. Either way its connections stay open without a word, and only ssh's
// keep-alive can tell: the piece is given up after --host-timeout (here a short one, so each
// row costs seconds, not the default's 30, which FarmSsh checks) and rendered on the other
// host, as a retry the summary names.
enum class Silence { frozen, packetsDropped };

struct SilentHostCase
{
    const char* why;
    Silence silence;
    SshTestNetwork network;
};

void PrintTo(const SilentHostCase& c, std::ostream* out)
{
    *out << c.why;
}

class SilentHost : public HostsCapture, public ::testing::WithParamInterface<SilentHostCase>
{
};

constexpr int shortHostTimeout = 6;

TEST_P(SilentHost, ItsPieceIsGivenUpWithinTheKeepAliveAndRenderedOnTheOtherHost)
{
    const SilentHostCase& c = GetParam();
    // The second host's first piece waits there, as one partway through, until it falls silent.
    // In a network of the hosts' own, this thread runs in it from here on, and so does the farm
    // script it starts.
    hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, {"127.0.0.3", 0, true}}, work,
                  c.network);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();
    const auto hereStarted = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(captureHere());
    const std::chrono::duration<double> hereTook = std::chrono::steady_clock::now() - hereStarted;

    const fs::path video = work / "hosts.mkv";
    std::vector<std::string> options = range;
    options.insert(options.end(), {"--host-timeout", std::to_string(shortHostTimeout)});
    std::future<CommandResult> run =
        std::async(std::launch::async, [&] { return captureOnHosts(video, 2, options); });
    std::vector<std::string> held = hosts->kaleidorRuns(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (held.empty() && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout)
        held = hosts->kaleidorRuns(1);
    const auto silenced = std::chrono::steady_clock::now();
    if (c.silence == Silence::frozen) {
        hosts->freeze(1);
    } else {
        std::string error;
        EXPECT_TRUE(hosts->dropPackets(1, error)) << error;
    }
    const CommandResult done = run.get();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - silenced;
    if (c.silence == Silence::frozen)
        hosts->thaw(1);
    ASSERT_EQ(held.size(), 1u) << "the second host took no piece: " << done.err;
    std::smatch piece;
    ASSERT_TRUE(std::regex_search(held[0], piece, std::regex("--piece ([0-9]+)/2 "))) << held[0];

    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.err.find("capture-on-hosts: piece " + piece[1].str() + " failed on " +
                            hosts->address(1) +
                            " (ssh lost the machine or could not reach it), and was rendered "
                            "again on 127.0.0.2 (try 2 of 3)\n"),
              std::string::npos)
        << done.err;
    EXPECT_EQ(frameHashes(video), frameHashes(here()));
    EXPECT_EQ(filesOtherThan(work, {"hosts.mkv"}), std::vector<std::string>{});
    // Given up within the keep-alive's bound (three signs of life a third of it apart, missed
    // after up to one more third of silence), with the try's transfers and clean-up on the
    // silent host given up at once, not after a timeout each; then the piece on the other host,
    // no longer than the whole range here in one process, the other host's own, and the join.
    RecordProperty("secondsFromSilenceToJoined", std::to_string(took.count()));
    std::cout << c.why << ": joined " << took.count() << " s after the host fell silent, "
              << hereTook.count() << " s for the range here\n";
    EXPECT_LT(took.count(), shortHostTimeout * 4.0 / 3 + 2 * hereTook.count() + 5) << done.err;
}

INSTANTIATE_TEST_SUITE_P(Table, SilentHost,
                         ::testing::Values(SilentHostCase{.why = "frozen",
                                                          .silence = Silence::frozen,
                                                          .network = SshTestNetwork::machines},
                                           SilentHostCase{.why = "packetsDropped",
                                                          .silence = Silence::packetsDropped,
                                                          .network = SshTestNetwork::own}),
                         [](const auto& info) { return std::string(info.param.why); });

TEST_F(HostsCapture, APieceThatRenderedButDidNotComeBackIsRenderedAgainAndSaidSo)
{
    // The second host's first piece is removed there once rendered, before rsync reads it.
    SshTestHostSettings losing{"127.0.0.3"};
    losing.losesFirstOutput = true;
    hosts.emplace(std::vector<SshTestHostSettings>{{"127.0.0.2"}, losing}, work);
    ASSERT_TRUE(hosts->started()) << hosts->whyNotStarted();
    ASSERT_NO_FATAL_FAILURE(captureHere());

    const fs::path video = work / "hosts.mkv";
    const CommandResult done = captureOnHosts(video, 2);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    const std::vector<std::string> runs = hosts->kaleidorRuns(1);
    ASSERT_FALSE(runs.empty()) << done.err;
    std::smatch piece;
    ASSERT_TRUE(std::regex_search(runs[0], piece, std::regex("--piece ([0-9]+)/2 "))) << runs[0];
    EXPECT_TRUE(std::regex_search(
        done.err, std::regex("capture-on-hosts: piece " + piece[1].str() +
                             " failed on 127.0.0.3 \\(rendered, but did not come back\\), and was "
                             "rendered again on 127.0.0.[23] \\(try 2 of 3\\)\n")))
        << done.err;
    EXPECT_EQ(frameHashes(video), frameHashes(here()));
    EXPECT_EQ(filesOtherThan(work, {"hosts.mkv"}), std::vector<std::string>{});
}

// The ssh the farm runs: a machine that stops answering is given up in about 30 s unless told
// otherwise, by the option or the environment; seen in the arguments the script hands ssh.
struct KeepAliveCase
{
    const char* why;
    std::vector<std::string> environment;
    std::vector<std::string> options;
    std::string sshOptions;
};

void PrintTo(const KeepAliveCase& c, std::ostream* out)
{
    *out << c.why;
}

class FarmSsh : public ::testing::TestWithParam<KeepAliveCase>
{
};

TEST_P(FarmSsh, GivesUpOnASilentMachineAfterThreeUnansweredSignsOfLife)
{
    const KeepAliveCase& c = GetParam();
    ScratchDirectory scratch;
    // An ssh that reaches nothing, and writes down how it was asked to.
    const fs::path asked = scratch / "asked";
    const fs::path ssh =
        scratch.writeFile("ssh", "#!/bin/sh\necho \"$*\" >>'" + asked.string() + "'\nexit 255\n");
    fs::permissions(ssh, fs::perms(0755));
    std::vector<std::string> command = {"timeout", "120", "env", "KALEIDOR_BINARY=" KALEIDOR_BINARY,
                                        "PARALLEL_SSH=" + ssh.string()};
    command.insert(command.end(), c.environment.begin(), c.environment.end());
    command.insert(command.end(),
                   {KALEIDOR_SOURCE_DIR "/scripts/capture-on-hosts.sh",
                    (scratch / "farm.mkv").string(), "--sshlogin", "1/nowhere", "--to", "1"});
    command.insert(command.end(), c.options.begin(), c.options.end());
    const CommandResult run = runCommand(command);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string lines = readFileText(asked);
    EXPECT_NE(lines.find(c.sshOptions), std::string::npos) << lines;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FarmSsh,
    ::testing::Values(
        KeepAliveCase{"byDefault",
                      {},
                      {},
                      "-o ServerAliveInterval=10 -o ServerAliveCountMax=3 -o ConnectTimeout=30 "},
        KeepAliveCase{"fromTheEnvironment",
                      {"KALEIDOR_HOST_TIMEOUT=90"},
                      {},
                      "-o ServerAliveInterval=30 -o ServerAliveCountMax=3 -o ConnectTimeout=90 "},
        KeepAliveCase{"fromTheOption",
                      {"KALEIDOR_HOST_TIMEOUT=90"},
                      {"--host-timeout", "6"},
                      "-o ServerAliveInterval=2 -o ServerAliveCountMax=3 -o ConnectTimeout=6 "}),
    [](const auto& info) { return std::string(info.param.why); });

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

    // The ids the script printed for the pieces' array job and the join.
    static std::pair<std::string, std::string> jobIds(const std::string& out)
    {
        std::smatch ids;
        if (!std::regex_search(out, ids,
                               std::regex("as job ([0-9]+), and their join as job ([0-9]+)")))
            return {};
        return {ids[1], ids[2]};
    }

    // What the jobs' folder holds besides the jobs' scripts and the logs of the six (or as many
    // as given) pieces and the join.
    static std::vector<std::string> otherThanScriptsAndLogs(const fs::path& jobsFolder,
                                                            int pieces = 6)
    {
        std::vector<std::string> logs = {"piece.sh", "join.sh", "join.log"};
        for (int k = 1; k <= pieces; ++k)
            logs.push_back("piece-" + std::to_string(k) + ".log");
        return filesOtherThan(jobsFolder, logs);
    }
};

TEST_F(SlurmCapture, ABadOptionIsTheProgramsOwnLineBeforeAnythingIsSubmitted)
{
    for (const BadFarmOption& bad : badFarmOptions) {
        SCOPED_TRACE(bad.file + ::testing::PrintToString(bad.options));
        const std::string line = expectedLine(bad, scratch.path(), "capture-on-slurm");
        const auto started = std::chrono::steady_clock::now();
        const CommandResult run =
            captureOnSlurm(scratch / bad.file, KALEIDOR_BINARY, {}, bad.pieces, bad.options);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, line);
        EXPECT_EQ(run.out, "");
        EXPECT_LT(took.count(), 20);
        EXPECT_EQ(filesOtherThan(scratch.path(), {}), std::vector<std::string>{});
    }
    const CommandResult queue =
        runCommand({"env", cluster->environment(), "squeue", "--noheader", "--all"});
    EXPECT_EQ(queue.exitCode, 0) << queue.err;
    EXPECT_EQ(queue.out, "") << "submitted";
    const CommandResult jobs =
        runCommand({"env", cluster->environment(), "scontrol", "show", "jobs", "--oneliner"});
    EXPECT_EQ(jobs.out.find("JobId="), std::string::npos) << jobs.out;
}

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
