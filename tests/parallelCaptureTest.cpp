// Captures in worker processes and from pieces: the same frames, bit for bit, however the work
// is shared, and a video whose frames step by exactly 1/fps with one soundtrack as long.
#include "support/programRun.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 600;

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
    const std::vector<std::string> range = {"--lossless", "--size", "320x180", "--from",
                                            "59",         "--to",   "61.5"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), range.begin(), range.end());
        return more;
    };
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

TEST_F(ParallelCapture, AnMp4OfPiecesStepsByExactly160SecondWithOneSoundtrackAsLong)
{
    kaleidor({"--capture", "pieces.mp4", "--jobs", "3", "--size", "320x180", "--from", "10", "--to",
              "15", "--quiet"});
    const fs::path video = assets / "pieces.mp4";
    EXPECT_EQ(probeStream(video, "v:0")["nb_read_frames"], "300");
    const std::vector<double> times = packetTimes(video, "v:0");
    ASSERT_EQ(times.size(), 300u);
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_NEAR(times[i] - times[i - 1], 1.0 / 60.0, 2e-6) << "packet " << i;
    ASSERT_EQ(streamCount(video, "a"), 1);
    EXPECT_EQ(probeStream(video, "a:0")["codec_name"], "aac");
    EXPECT_NEAR(streamSpan(video, "a:0"), 5.0, 0.05);
    EXPECT_EQ(decodeErrors(video), "");
}

TEST_F(ParallelCapture, PiecesWrittenApartAndJoinedInAnyOrderEqualOneCapture)
{
    const std::vector<std::string> common = {"--lossless", "--size", "320x180", "--quiet",
                                             "--from",     "20",     "--to",    "22.5"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), common.begin(), common.end());
        return more;
    };
    kaleidor(with({"--capture", "whole.mkv", "--jobs", "1"}));
    for (const char* piece : {"1", "2", "3"})
        kaleidor(with({"--capture", std::string("p") + piece + ".nut", "--piece",
                       std::string(piece) + "/3"}));
    EXPECT_EQ(streamCount(assets / "p1.nut", "a"), 0);
    kaleidor({"--join", "joined.mkv", "p3.nut", "p1.nut", "p2.nut", "--quiet"});

    const std::vector<std::string> whole = frameHashes(assets / "whole.mkv");
    ASSERT_EQ(whole.size(), 150u);
    EXPECT_EQ(frameHashes(assets / "joined.mkv"), whole);
    ASSERT_EQ(streamCount(assets / "joined.mkv", "a"), 1);
    EXPECT_NEAR(streamSpan(assets / "joined.mkv", "a:0"), 2.5, 0.05);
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

} // namespace
