// kaleidor --capture in a memory cgroup of the test's own (v1 or v2, as the machine has it): a 4K
// capture runs as many workers as the cgroup holds, fewer than the cores, says why and completes
// with no kill for memory; a picture too big for even one worker is one line before any frame;
// an encoder the kernel kills for memory is named so.
#include "support/memoryCgroup.h"

#include "cli/captureWorkers.h"
#include "pieces/pieceSchedule.h"
#include "process/programOnPath.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 480;
constexpr std::uint64_t gigabyte = 1'000'000'000;

std::vector<std::string> kaleidorWith(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = kaleidorCommand;
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

CaptureSettings lossless4k()
{
    CaptureSettings settings;
    settings.width = 3840;
    settings.height = 2160;
    settings.codec = VideoCodec::ffv1;
    settings.container = VideoContainer::mkv;
    return settings;
}

// 8 GB where it holds fewer workers than the cores; on a machine with fewer cores, a cgroup that
// holds one worker fewer than the cores, so memory sets the number on any machine.
std::uint64_t cgroupLimit(int cores)
{
    const MemoryRoom eight{8 * gigabyte, true, 1};
    if (chooseCaptureWorkers(lossless4k(), cores, std::nullopt, eight).jobs < cores)
        return 8 * gigabyte;
    for (std::uint64_t limit = 8 * gigabyte; limit > gigabyte; limit -= gigabyte / 4)
        if (chooseCaptureWorkers(lossless4k(), cores, std::nullopt, MemoryRoom{limit, true, 1})
                .jobs < cores)
            return limit;
    return gigabyte;
}

// The sanitized program holds its shadow memory beside what the benchmark measured of the
// program as built, which the estimate is for.
#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The cgroup's room, or the machine's where it has less available than the cgroup's limit.
const std::string whereTheRoomIs = "\\((its memory cgroup's limit less what the cgroup holds|"
                                   "the machine's available memory)\\)";

class CaptureInMemoryCgroup : public ::testing::Test
{
protected:
    XvfbServer server;
    AssetsCopy assets;
};

TEST_F(CaptureInMemoryCgroup, RunsTheWorkersTheMemoryHoldsSaysWhyAndCompletes)
{
    if (sanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory is not in the workers' estimate";
    const int cores = usableCores();
    if (cores < 2)
        GTEST_SKIP() << "one core: the workers are as few as they can be";
    std::string why;
    std::optional<TestMemoryCgroup> cgroup = TestMemoryCgroup::make(cgroupLimit(cores), why);
    if (!cgroup)
        GTEST_SKIP() << why;
    RunningProgram run(server, assets.path(), {},
                       cgroup->inCgroup(kaleidorWith({"--capture", "k4.mkv", "--lossless", "--size",
                                                      "3840x2160", "--from", "60", "--to", "62"})));
    ASSERT_TRUE(run.waitForExit(runSeconds)) << "still running";
    const std::string said = withoutWindowNotices(run.standardError());
    EXPECT_EQ(run.exitCode(), 0) << said;
    EXPECT_EQ(cgroup->oomKills(), 0u) << said;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        said, found,
        std::regex("kaleidor: ([0-9]+) workers?, not one per core \\(([0-9]+)\\), as the memory "
                   "holds: a worker at 3840x2160 in ffv1 takes about [0-9.]+ GB, and this "
                   "capture may use [0-9.]+ GB " +
                   whereTheRoomIs + "\n")))
        << said;
    EXPECT_LT(std::stoi(found[1]), cores);
    EXPECT_EQ(std::stoi(found[2]), cores);
    EXPECT_EQ(probeStream(assets / "k4.mkv", "v:0")["nb_read_frames"], "120");
}

TEST_F(CaptureInMemoryCgroup, NotEvenOneWorkerFittingIsOneLineBeforeAnyFrame)
{
    std::string why;
    std::optional<TestMemoryCgroup> cgroup = TestMemoryCgroup::make(6 * gigabyte, why);
    if (!cgroup)
        GTEST_SKIP() << why;
    RunningProgram run(
        server, assets.path(), {},
        cgroup->inCgroup(kaleidorWith({"--capture", "big.mkv", "--lossless", "--size", "8192x8192",
                                       "--jobs", "1", "--to", "2"})));
    ASSERT_TRUE(run.waitForExit(runSeconds)) << "still running";
    const std::string said = withoutWindowNotices(run.standardError());
    EXPECT_EQ(run.exitCode(), 1) << said;
    EXPECT_TRUE(std::regex_match(
        said, std::regex("(Rendering on [^\n]*\n)?kaleidor: a worker at 8192x8192 in ffv1 takes "
                         "about [0-9.]+ GB, more than this capture may use, [0-9.]+ GB " +
                         whereTheRoomIs + ": capture at a smaller --size\n")))
        << said;
    EXPECT_EQ(cgroup->oomKills(), 0u);
    EXPECT_FALSE(fs::exists(assets / "big.mkv"));
}

// An encoder that takes 4 GB at once, in a cgroup of 2 GB: the kernel kills it, and the lines say
// who did, not only which signal. In one process that ends the capture; a worker's piece is
// rendered again, as the encoder of each try is killed, until the tries are spent.
struct MemoryKill
{
    const char* name;
    const char* jobs;
    const char* to;
    const char* encodersKilled; // a pattern of sh's case over the encoder's arguments
    std::vector<std::string> lines;
};

void PrintTo(const MemoryKill& kill, std::ostream* out)
{
    *out << kill.name;
}

class EncoderKilledForMemory : public CaptureInMemoryCgroup,
                               public ::testing::WithParamInterface<MemoryKill>
{
};

TEST_P(EncoderKilledForMemory, IsNamedSo)
{
    const MemoryKill& kill = GetParam();
    std::string why;
    std::optional<TestMemoryCgroup> cgroup = TestMemoryCgroup::make(2 * gigabyte, why);
    if (!cgroup)
        GTEST_SKIP() << why;
    ScratchDirectory tools;
    const fs::path encoder = tools / "ffmpeg";
    const std::optional<fs::path> ffmpeg = findProgramOnPath("ffmpeg");
    ASSERT_TRUE(ffmpeg);
    // The kernel's first choice of what to kill, whatever the program itself holds.
    std::ofstream(encoder) << "#!/bin/sh\ncase \"$*\" in " << kill.encodersKilled
                           << ")\n    echo 1000 > /proc/self/oom_score_adj\n"
                              "    exec python3 -c \"x = b'x' * 4000000000\" ;;\nesac\nexec "
                           << ffmpeg->string() << " \"$@\"\n";
    fs::permissions(encoder, fs::perms::owner_all);
    RunningProgram run(
        server, assets.path(), {"PATH=" + tools.path().string() + ":" + std::getenv("PATH")},
        cgroup->inCgroup(kaleidorWith({"--capture", "clip.mp4", "--size", "64x36", "--to", kill.to,
                                       "--jobs", kill.jobs, "--no-audio", "--quiet"})));
    ASSERT_TRUE(run.waitForExit(runSeconds)) << "still running";
    const std::string said = withoutWindowNotices(run.standardError());
    EXPECT_EQ(run.exitCode(), 1) << said;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(said.substr(at, end - at));
    ASSERT_EQ(lines.size(), kill.lines.size()) << said;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(kill.lines[i]))) << said;
    EXPECT_GE(cgroup->oomKills(), 1u);
    // Nor a temporary file or a folder of pieces.
    for (const fs::directory_entry& entry : fs::directory_iterator(assets.path()))
        EXPECT_FALSE(entry.path().filename().string().find("clip.mp4") != std::string::npos)
            << entry.path();
}

const std::string byTheKiller = "killed by the kernel's out-of-memory killer, signal 9";
const std::string retryLine = "kaleidor: the encoder \\(ffmpeg\\) of the worker for frames 0 to "
                              "\\d+ died \\(" +
                              byTheKiller + "\\); rendering them again \\(try ";

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderKilledForMemory,
    ::testing::Values(
        MemoryKill{"InOneProcess",
                   "1",
                   "0.5",
                   "*",
                   {"kaleidor: ffmpeg failed \\(" + byTheKiller + "\\).*"}},
        MemoryKill{"InAWorker",
                   "2",
                   "2",
                   "*/.piece00000.*",
                   {retryLine + "2 of 3\\)", retryLine + "3 of 3\\)",
                    "kaleidor: the worker for frames 0 to \\d+ \\(piece00000\\.mp4\\) failed "
                    "\\(ffmpeg " +
                        byTheKiller + "\\)"}}),
    [](const ::testing::TestParamInfo<MemoryKill>& info) { return info.param.name; });

} // namespace
