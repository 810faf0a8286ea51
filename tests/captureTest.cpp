// kaleidor --capture, the real program in a working directory of its own on an X server of its
// own: what each container holds, frames that do not depend on where a capture starts, and each
// fault ending the run with one line, leaving the file named untouched and nothing behind.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/mount.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A ceiling, not an expected time: a run that hangs fails its test after five minutes instead of
// holding up the whole suite.
constexpr double runSeconds = 300;

// Appends to a copy, so the shared kaleidorCommand stays as it is for the next run.
std::vector<std::string> kaleidorWith(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = kaleidorCommand;
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Counts newlines, not pieces of text: "a\nb" gives 1, and a last line without its newline is not
// counted. A check for exactly one line therefore also requires that the message ends its line.
std::size_t lineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The files a run's working directory starts with: the assets and the captured streams.
const std::vector<std::string> workFiles = {"vertex_shd.vert", "frag_shd.frag", "pallo1.png",
                                            "authors.png",     "velmorine.ogg", ".stdout",
                                            ".stderr"};

// GoogleTest builds a new fixture for each test, so each has an X server and an assets folder to
// itself, and may delete or add files without disturbing another. Several captures within one test
// share both.
class Capture : public ::testing::Test
{
protected:
    // Runs kaleidor with these arguments to its end, with ALSOFT_DRIVERS unset: a capture opens
    // no audio device.
    std::unique_ptr<RunningProgram> capture(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& environment = {})
    {
        // Handed to the caller still alive, since the tests read the exit code and standard error
        // from it after the run has ended.
        auto run = std::make_unique<RunningProgram>(server, assets.path(), environment,
                                                    kaleidorWith(arguments));
        // EXPECT, not ASSERT: the fatal form returns without a value and so compiles only in void
        // functions. After a timeout the caller still gets the run, and its own checks go on from
        // there.
        EXPECT_TRUE(run->waitForExit(runSeconds)) << "still running";
        return run;
    }

    XvfbServer server;
    AssetsCopy assets;
};

// One container and the codecs it should get when no --codec is given. The file name does double
// duty: its extension selects the container, and also names the test.
struct ContainerCase
{
    const char* file;
    const char* videoCodec;
    const char* audioCodec;
};

// GoogleTest finds this by the argument's type and prints the file name in its messages, where it
// would otherwise dump the struct's bytes.
void PrintTo(const ContainerCase& c, std::ostream* out)
{
    *out << c.file;
}

// Capture is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CaptureContainer : public Capture, public ::testing::WithParamInterface<ContainerCase>
{
};

TEST_P(CaptureContainer, HoldsTheFramesAtTheirRateWithTheSoundtrackAndBt709Tags)
{
    const ContainerCase& c = GetParam();
    // Half a second from the middle of the track: at 60 frames a second, 0.5 × 60 = 30 frames, the
    // count checked below.
    const auto run = capture({"--capture", c.file, "--size", "320x180", "--from", "21", "--to",
                              "21.5", "--quiet", "--jobs", "1"});
    ASSERT_EQ(run->exitCode(), 0) << run->standardError();
    // With --quiet a capture that succeeds has nothing to say, so whatever remains after the
    // window's notices is a failure.
    EXPECT_EQ(withoutWindowNotices(run->standardError()), "");
    const fs::path video = assets / c.file;

    auto stream = probeStream(video, "v:0");
    EXPECT_EQ(stream["codec_name"], c.videoCodec);
    EXPECT_EQ(stream["width"], "320");
    EXPECT_EQ(stream["height"], "180");
    EXPECT_EQ(stream["r_frame_rate"], "60/1");
    EXPECT_EQ(stream["nb_read_frames"], "30");
    expectHdVideoTags(stream);

    // Fatal, because the checks below need an audio stream to look at.
    ASSERT_EQ(streamCount(video, "a"), 1);
    auto audio = probeStream(video, "a:0");
    EXPECT_EQ(audio["codec_name"], c.audioCodec);
    // Read from the decoded samples, not the header, which a stream copy may leave unset.
    const CommandResult length = runCommand({"ffprobe", "-v", "error", "-show_entries",
                                             "format=duration", "-of", "csv=p=0", video.string()});
    // Audio is coded in whole blocks and need not end exactly with the picture, so any length from
    // 0.44 to 0.56 s passes. Should ffprobe print no number, stod throws and GoogleTest reports
    // the test as failed.
    EXPECT_NEAR(std::stod(length.out), 0.5, 0.06) << length.out;
    EXPECT_EQ(decodeErrors(video), "");
    EXPECT_EQ(filesOtherThan(assets.path(),
                             [&] {
                                 // The list is extended in a copy, as workFiles is shared by the
                                 // other tests. The video is the one new file allowed; a leftover
                                 // temporary would show up in the comparison.
                                 auto expected = workFiles;
                                 expected.push_back(c.file);
                                 return expected;
                             }()),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(OnePerExtension, CaptureContainer,
                         ::testing::Values(ContainerCase{"clip.mp4", "h264", "aac"},
                                           ContainerCase{"clip.mkv", "h264", "vorbis"},
                                           ContainerCase{"clip.webm", "vp9", "vorbis"}),
                         [](const auto& info) {
                             // Turns "clip.mp4" into "mp4": GoogleTest takes only letters, digits
                             // and underscores in these names, so the dot has to go.
                             return std::string(fs::path(info.param.file).extension()).substr(1);
                         });

// Captures two ranges that share their last half second and compares the shared frames by hash.
// Both are lossless, so the hashes speak for the drawn pictures; a lossy encoder's result would
// also depend on the frames before.
TEST_F(Capture, AFrameIsTheSameWhereverTheCaptureStarts)
{
    // From 40 s the scene-3 set-up runs on the first frame; from 41 s it ran in the catch-up.
    const auto early = capture({"--capture", "early.mkv", "--lossless", "--size", "320x180",
                                "--from", "40", "--to", "41.5", "--quiet", "--jobs", "1"});
    const auto late = capture({"--capture", "late.mkv", "--lossless", "--size", "320x180", "--from",
                               "41", "--to", "41.5", "--quiet", "--jobs", "1"});
    ASSERT_EQ(early->exitCode(), 0) << early->standardError();
    ASSERT_EQ(late->exitCode(), 0) << late->standardError();
    const std::vector<std::string> earlyFrames = frameHashes(assets / "early.mkv");
    const std::vector<std::string> lateFrames = frameHashes(assets / "late.mkv");
    // 1.5 s × 60 = 90 frames here, 0.5 s × 60 = 30 in the other. These must be fatal: the
    // comparison below steps 60 frames into the list, which would run past the end of a shorter
    // one.
    ASSERT_EQ(earlyFrames.size(), 90u);
    ASSERT_EQ(lateFrames.size(), 30u);
    // The early capture starts one second sooner, so its frame 60 is the late one's frame 0, and
    // its last 30 frames must equal all of the late ones.
    EXPECT_EQ(std::vector<std::string>(earlyFrames.begin() + 60, earlyFrames.end()), lateFrames);
    // The drift moves the camera every frame: a repeated picture would be a stuck state.
    EXPECT_NE(lateFrames.front(), lateFrames.back());
}

TEST_F(Capture, AMissingSoundtrackNeedsAnEndAndThenGivesASilentVideo)
{
    fs::remove(assets / "velmorine.ogg");
    // With neither a track nor --to, nothing says where the video should end, so the run must be
    // refused.
    const auto unbounded = capture({"--capture", "silent.mp4", "--size", "320x180", "--quiet"});
    EXPECT_EQ(unbounded->exitCode(), 2);
    // Counted on the raw output, window notices included: for this refusal nothing but the one
    // line may appear.
    EXPECT_EQ(lineCount(unbounded->standardError()), 1u) << unbounded->standardError();
    EXPECT_NE(unbounded->standardError().find("--to"), std::string::npos);
    EXPECT_FALSE(fs::exists(assets / "silent.mp4"));

    // The same command given an end: 0.25 s × 60 = 15 frames, no audio stream, and one line on
    // standard error although the run succeeds.
    const auto bounded = capture(
        {"--capture", "silent.mp4", "--size", "320x180", "--to", "0.25", "--quiet", "--jobs", "1"});
    ASSERT_EQ(bounded->exitCode(), 0) << bounded->standardError();
    EXPECT_EQ(lineCount(withoutWindowNotices(bounded->standardError())), 1u)
        << bounded->standardError();
    EXPECT_EQ(streamCount(assets / "silent.mp4", "a"), 0);
    EXPECT_EQ(probeStream(assets / "silent.mp4", "v:0")["nb_read_frames"], "15");
}

TEST_F(Capture, AMissingImageGetsTheDemosOwnLineAndTheCaptureGoesOn)
{
    fs::remove(assets / "pallo1.png");
    // 0.1 s × 60 = 6 frames, all of them still expected without the image.
    const auto run = capture(
        {"--capture", "clip.mp4", "--size", "320x180", "--to", "0.1", "--quiet", "--jobs", "1"});
    ASSERT_EQ(run->exitCode(), 0) << run->standardError();
    EXPECT_NE(run->standardError().find("Failed to load image \"pallo1.png\""), std::string::npos)
        << run->standardError();
    EXPECT_EQ(probeStream(assets / "clip.mp4", "v:0")["nb_read_frames"], "6");
}

// A stand-in for ffmpeg on PATH: a shell script that fails in its own way.
fs::path fakeEncoder(const ScratchDirectory& folder, const std::string& body)
{
    const fs::path script = folder / "ffmpeg";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before anything tries to run it.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    // Includes the execute permission, which a newly written file lacks and a search of PATH
    // needs.
    fs::permissions(script, fs::perms::owner_all);
    return folder.path();
}

// One way for a capture to fail. The last two members have defaults, so the rows that use the real
// encoder leave them out.
struct FaultCase
{
    // Printed with a failure; the table gives its tests no names, so this is what tells the rows
    // apart.
    const char* why;
    std::vector<std::string> arguments;
    // In the table, 2 goes with a request that is refused and 1 with a folder or an encoder that
    // fails.
    int exitCode;
    const char* saying;            // a part of the one line
    const char* encoder = nullptr; // a fake ffmpeg's script, or null for the real one
    bool noEncoderAtAll = false;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.why;
}

class CaptureFault : public Capture, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(CaptureFault, EndsWithOneLineLeavingTheFileUntouchedAndNothingBehind)
{
    // The rows naming another target are covered too: that file is not on the expected list below,
    // so creating it fails the test.
    const FaultCase& c = GetParam();
    // Every row writes to existing.mp4 (or names a place beside it): it must come out as it was.
    std::ofstream(assets / "existing.mp4") << "an earlier capture";
    // Must outlive the run, whose PATH may point into it.
    ScratchDirectory tools;
    std::vector<std::string> environment;
    // The fake's folder goes in front of the usual PATH, so "ffmpeg" finds the script first while
    // the script itself still finds head and the like.
    if (c.encoder != nullptr)
        environment.push_back("PATH=" + fakeEncoder(tools, c.encoder).string() + ":" +
                              std::getenv("PATH"));
    // PATH is this empty folder alone, so no ffmpeg can be found, even where one is installed.
    if (c.noEncoderAtAll)
        environment.push_back("PATH=" + tools.path().string());

    const auto run = capture(c.arguments, environment);
    EXPECT_EQ(run->exitCode(), c.exitCode) << run->standardError();
    const std::string said = withoutWindowNotices(run->standardError());
    EXPECT_EQ(lineCount(said), 1u) << said;
    EXPECT_NE(said.find(c.saying), std::string::npos) << said;
    EXPECT_EQ(readFileText(assets / "existing.mp4"), "an earlier capture");
    auto expected = workFiles;
    expected.push_back("existing.mp4");
    EXPECT_EQ(filesOtherThan(assets.path(), expected), std::vector<std::string>{});
}

// Arguments that are valid in themselves, so that in the rows using them only the encoder can be
// at fault.
const std::vector<std::string> tinyClip = {"--capture", "existing.mp4", "--size", "64x36", "--to",
                                           "0.5",       "--quiet",      "--jobs", "1"};

// The scripts choose when to fail. "Killed mid-run" first swallows 100,000 bytes of input, so it
// dies with the capture under way. The last two look for a file name among their arguments: only
// the matching command fails, and the others become the real ffmpeg, so one process fails while
// its siblings work.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureFault,
    ::testing::Values(
        FaultCase{"an unknown extension", {"--capture", "clip.avi", "--to", "1"}, 2, ".avi"},
        FaultCase{"lossless in a container FFV1 does not go in",
                  {"--capture", "existing.mp4", "--lossless", "--to", "1"},
                  2,
                  "a .mp4 file takes h264, hevc or av1, not ffv1"},
        FaultCase{"a codec the container does not take",
                  {"--capture", "clip.webm", "--codec", "h264", "--to", "1"},
                  2,
                  "a .webm file takes av1 or vp9, not h264"},
        FaultCase{"a crf past the codec's scale",
                  {"--capture", "clip.mkv", "--codec", "vp9", "--crf", "64", "--to", "1"},
                  2,
                  "the crf of vp9 goes from 0 to 63, not 64"},
        FaultCase{"a crf for a codec without a crf scale",
                  {"--capture", "clip.mov", "--codec", "prores", "--crf", "20", "--to", "1"},
                  2,
                  "prores has no crf scale"},
        FaultCase{"a picture smaller than the codec takes",
                  {"--capture", "clip.mov", "--codec", "dnxhr", "--size", "160x90", "--to", "1"},
                  2,
                  "smaller than dnxhr takes, 256x120"},
        FaultCase{"a folder that does not exist",
                  {"--capture", "no/such/folder/clip.mp4", "--to", "1"},
                  1,
                  "no/such/folder"},
        FaultCase{"a folder that cannot be written",
                  {"--capture", "/sys/clip.mp4", "--to", "1"},
                  1,
                  "/sys"},
        FaultCase{"a size past the GL's framebuffers",
                  {"--capture", "existing.mp4", "--size", "32768x2", "--to", "1"},
                  2,
                  "32768x2"},
        // Each side within the largest, but llvmpipe holds no 4-sample buffer of 4.3 GB.
        FaultCase{"a size the GL holds in no one framebuffer",
                  {"--capture", "big.mkv", "--lossless", "--size", "16384x16384", "--to", "1"},
                  2,
                  "--size 16384x16384 is more than this GL holds in one framebuffer of 4 samples: "
                  "it refuses buffers of 4.29 GB, though each side is within its largest, 16384"},
        FaultCase{"an option given twice",
                  {"--capture", "existing.mp4", "--from", "20", "--from", "30"},
                  2,
                  "kaleidor: --from is given more than once, as 20 and 30 (see kaleidor --help)"},
        FaultCase{
            "a start past the track", {"--capture", "existing.mp4", "--from", "999"}, 2, "999"},
        FaultCase{"an end past the track", {"--capture", "existing.mp4", "--to", "999"}, 2, "999"},
        FaultCase{"a range with no frame in it",
                  {"--capture", "existing.mp4", "--from", "1.001", "--to", "1.01"},
                  2,
                  "no frame"},
        FaultCase{"no ffmpeg on PATH", tinyClip, 1, "Debian's ffmpeg package", nullptr, true},
        FaultCase{"ffmpeg refusing at once", tinyClip, 1, "Unknown encoder 'libx264'",
                  "echo \"Unknown encoder 'libx264'\" >&2; exit 1"},
        FaultCase{"ffmpeg killed mid-run", tinyClip, 1, "signal 9",
                  "head -c 100000 >/dev/null; kill -9 $$"},
        FaultCase{
            "a worker failing",
            {"--capture", "existing.mp4", "--size", "64x36", "--to", "5", "--quiet", "--jobs", "2"},
            1,
            "worker",
            "case \"$*\" in *piece00001*) echo 'the disk is on fire' >&2; exit 1;; esac; "
            "exec /usr/bin/ffmpeg \"$@\""},
        FaultCase{
            "the soundtrack's encoder failing beside the workers",
            {"--capture", "existing.mp4", "--size", "64x36", "--to", "5", "--quiet", "--jobs", "2"},
            1,
            "no AAC encoder here",
            "case \"$*\" in *soundtrack.m4a*) echo 'no AAC encoder here' >&2; exit 1;; esac; "
            "exec /usr/bin/ffmpeg \"$@\""}));

TEST_F(Capture, AFullDiskEndsTheCaptureWithOneLineAndNothingLeftOnIt)
{
    const fs::path disk = assets / "tiny-disk";
    fs::create_directory(disk);
    // Mounting needs privileges that an ordinary user lacks, hence a skip and not a failure. The
    // 128 KB are meant to run out during a lossless second at 640x360.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const auto run = capture({"--capture", (disk / "clip.mkv").string(), "--lossless", "--size",
                              "640x360", "--to", "1", "--quiet", "--jobs", "1"});
    // Listed before the unmount, which discards the file system's contents: afterwards the folder
    // would look empty whatever the capture had left.
    const std::vector<std::string> left = filesOtherThan(disk, {});
    // Comes before the checks, so the disk is gone whatever they find, and the assets folder can
    // be removed again.
    umount(disk.c_str());
    EXPECT_EQ(run->exitCode(), 1) << run->standardError();
    const std::string said = withoutWindowNotices(run->standardError());
    EXPECT_EQ(lineCount(said), 1u) << said;
    EXPECT_NE(said.find("ffmpeg"), std::string::npos) << said;
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Processes whose command line names this text: what an interrupted capture may leave running.
std::vector<pid_t> processesNaming(const std::string& text)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // In /proc the folders with all-digit names are the processes; entries such as "meminfo"
        // are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string commandLine = readFileText(entry.path() / "cmdline");
        // The kernel separates the arguments with NUL characters; as spaces, they let a text that
        // spans two arguments match as well.
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        // Looks at every process on the machine, so the text must be specific: the caller passes a
        // path inside its own assets folder.
        if (commandLine.find(text) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// The parameter is the number of the signal to send.
class CaptureInterrupted : public Capture, public ::testing::WithParamInterface<int>
{
};

TEST_P(CaptureInterrupted, MidRunLeavesNoFileAndNoProcess)
{
    const int signal = GetParam();
    std::ofstream(assets / "existing.mp4") << "an earlier capture";
    // Started directly, since capture() would wait for the end. There is no --to, so the capture
    // goes on to the end of the track and leaves time to interrupt it.
    RunningProgram run(server, assets.path(), {},
                       kaleidorWith({"--capture", "existing.mp4", "--size", "320x180", "--from",
                                     "60", "--quiet", "--jobs", "1"}));
    // Mid-run: once the encoder is at work on the temporary file beside the target.
    const std::string temporary = (assets / ".existing.mp4.").string();
    // Limits the wait should the encoder never appear; a steady clock is not moved by changes to
    // the system's time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool encoding = false;
    while (!encoding && std::chrono::steady_clock::now() < deadline) {
        // The temporary's name puts a dot before and after "existing.mp4", so kaleidor's own
        // command line, which has the plain name, does not match.
        encoding = !processesNaming(temporary).empty();
        if (!encoding)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Fatal: a signal sent before the encoder is at work would not test an interruption mid-run.
    ASSERT_TRUE(encoding) << run.standardError();
    // Goes to that one process and not to a group, so its encoder does not get the signal from
    // here.
    kill(run.pid(), signal);
    ASSERT_TRUE(run.waitForExit(runSeconds));
    // The shell's convention for a run ended by a signal: 130 for SIGINT, which is 2, and 143 for
    // SIGTERM, which is 15.
    EXPECT_EQ(run.exitCode(), 128 + signal) << run.standardError();
    const std::string said = withoutWindowNotices(run.standardError());
    EXPECT_EQ(lineCount(said), 1u) << said;
    EXPECT_NE(said.find("interrupted"), std::string::npos) << said;
    // Asked as soon as the run has exited, with no grace period: an encoder that outlives it, even
    // briefly, may be caught here.
    EXPECT_EQ(processesNaming(temporary), std::vector<pid_t>{});
    EXPECT_EQ(readFileText(assets / "existing.mp4"), "an earlier capture");
    // The hidden temporary is not on this list, so one left beside the target fails the test.
    auto expected = workFiles;
    expected.push_back("existing.mp4");
    EXPECT_EQ(filesOtherThan(assets.path(), expected), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BySignal, CaptureInterrupted, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             // Without a name of their own the two tests would be told apart by
                             // index only.
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

} // namespace
