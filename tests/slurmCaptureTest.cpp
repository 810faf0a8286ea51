// scripts/capture-on-slurm.sh on a real Slurm cluster of one node, started for each test: an
// array job of pieces and the join that waits for them give the frames of a capture made here;
// a piece that fails cancels the others and the join, and the script says which and why.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/slurmTestCluster.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 120;
const std::vector<std::string> range = {"--from", "20",      "--to",      "22",
                                        "--size", "320x180", "--lossless"};

class SlurmCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the test cluster needs root, for its namespaces";
        cluster.emplace();
        ASSERT_TRUE(cluster->started()) << cluster->whyNotStarted();
    }

    // The script with --wait, six pieces of the range, and the program named; bounded in time.
    CommandResult captureOnSlurm(const fs::path& video, const std::string& program)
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

    ScratchDirectory scratch;
    std::optional<SlurmTestCluster> cluster;
};

TEST_F(SlurmCapture, SixPiecesAndTheirJoinGiveTheFramesOfACaptureMadeHere)
{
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

    const fs::path video = scratch / "slurm.mkv";
    const CommandResult run = captureOnSlurm(video, KALEIDOR_BINARY);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto [pieces, join] = jobIds(run.out);
    ASSERT_FALSE(join.empty()) << run.out;
    EXPECT_EQ(cluster->jobStates(join), (std::map<int, std::string>{{0, "COMPLETED"}}));
    const std::map<int, std::string> tasks = cluster->jobStates(pieces);
    ASSERT_EQ(tasks.size(), 6u);
    for (const auto& [task, state] : tasks)
        EXPECT_EQ(state, "COMPLETED") << "piece " << task;

    const std::vector<std::string> here = frameHashes(scratch / "here.mkv");
    ASSERT_EQ(here.size(), 120u);
    EXPECT_EQ(frameHashes(video), here);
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
    // Piece 1 fails at once; the others would wait for ever unless they are cancelled.
    const fs::path never = scratch.makeFifo("never");
    const fs::path program = scratch.writeFile(
        "kaleidor", "#!/bin/sh\ncase \" $* \" in\n"
                    "  *\" --piece 1/6 \"*) echo 'kaleidor: the disk is on fire' >&2; exit 1 ;;\n"
                    "  *\" --piece \"*) read nothing <'" +
                        never.string() + "' ;;\nesac\nexec '" KALEIDOR_BINARY "' \"$@\"\n");
    fs::permissions(program, fs::perms(0755));

    const fs::path video = scratch / "slurm.mkv";
    const CommandResult run = captureOnSlurm(video, program.string());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the join ended CANCELLED"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("piece 1 ended FAILED: kaleidor: the disk is on fire"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(video));

    const auto [pieces, join] = jobIds(run.out);
    ASSERT_FALSE(join.empty()) << run.out;
    EXPECT_EQ(cluster->jobStates(join), (std::map<int, std::string>{{0, "CANCELLED"}}));
    ASSERT_TRUE(cluster->waitUntilDone(pieces)) << "pieces still in the queue";
    const std::map<int, std::string> tasks = cluster->jobStates(pieces);
    ASSERT_EQ(tasks.size(), 6u);
    EXPECT_EQ(tasks.at(1), "FAILED");
    for (int k = 2; k <= 6; ++k)
        EXPECT_EQ(tasks.at(k), "CANCELLED") << "piece " << k;
}

} // namespace
