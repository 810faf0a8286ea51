// How a capture shares its frames: the workers and render threads for the machine's cores, the
// pieces cut from the range, and the lines a worker is handed its next piece with.
#include "pieces/pieceSchedule.h"

#include "capture/frameRange.h"
#include "pieces/pieceHandOut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(CaptureShare, OneWorkerOfOneRenderThreadForEachCore)
{
    struct Case
    {
        int cores;
        int jobs;
        int threads;
    };
    const Case cases[] = {
        {1, 1, 1},   // one process with the one core
        {2, 2, 1},   // still two workers on a small machine
        {8, 8, 1},   //
        {15, 15, 1}, //
        {16, 16, 1}, //
        {64, 64, 1}, // memory: 64 workers of about 0.4 GB
    };
    for (const Case& c : cases) {
        const int jobs = captureJobsFor(c.cores);
        EXPECT_EQ(jobs, c.jobs) << c.cores << " cores";
        EXPECT_EQ(renderThreadsFor(c.cores, jobs), c.threads) << c.cores << " cores";
    }
}

TEST(CaptureShare, AGivenNumberOfJobsSharesTheCoresAndNeverGoesUnderOneThread)
{
    EXPECT_EQ(renderThreadsFor(16, 5), 3);
    EXPECT_EQ(renderThreadsFor(15, 2), 7);
    EXPECT_EQ(renderThreadsFor(2, 4), 1);
    EXPECT_EQ(renderThreadsFor(1, 1), 1);
}

double costOf(const FrameRange& frames)
{
    return CaptureCosts(frames, 1280, 720).total();
}

TEST(CapturePieces, CoverTheRangeInTimeOrderAndShrinkSoTheLastOnesAreCheap)
{
    struct Case
    {
        FrameRange frames;
        int jobs;
    };
    const Case cases[] = {
        {{0, 5160, 60}, 15},   // the whole demo on 15 cores
        {{0, 5160, 60}, 2},    // and on 2
        {{0, 10320, 120}, 64}, // at 120 fps on 64
        {{3300, 3900, 60}, 4}, // the costly stretch
        {{3600, 4500, 60}, 8}, // the cube's orbit, then the credits
        {{10, 255, 30}, 3},    // a few seconds at 30 fps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames.first) + " to " + std::to_string(c.frames.end) +
                     " at " + std::to_string(c.jobs) + " jobs");
        const std::vector<FrameRange> pieces =
            cutIntoPieces(CaptureCosts(c.frames, 1280, 720), c.jobs);
        ASSERT_GE(pieces.size(), std::size_t(c.jobs)) << "a piece for every worker";
        EXPECT_EQ(pieces.front().first, c.frames.first);
        EXPECT_EQ(pieces.back().end, c.frames.end);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].fps, c.frames.fps);
            EXPECT_GE(costOf(pieces[i]), cheapestPieceSeconds) << "piece " << i;
            if (i + 1 < pieces.size()) {
                EXPECT_LE(pieces[i].durationSeconds(), longestPieceSeconds) << "piece " << i;
                EXPECT_EQ(pieces[i + 1].first, pieces[i].end) << "piece " << i;
            }
        }
        // The tail: once the last piece is handed out, the workers still busy each have at
        // most one piece to finish, and none of those is more than a small part of a worker's
        // share of the whole.
        const double share = costOf(c.frames) / c.jobs;
        for (std::size_t i = pieces.size() - std::size_t(c.jobs); i < pieces.size(); ++i)
            EXPECT_LT(costOf(pieces[i]), share / 8) << "piece " << i << " of " << pieces.size();
    }
}

TEST(CapturePieces, ARangeThatCostsLessThanAPieceIsOnePiece)
{
    const std::vector<FrameRange> pieces =
        cutIntoPieces(CaptureCosts({100, 110, 60}, 1280, 720), 4);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].first, 100);
    EXPECT_EQ(pieces[0].end, 110);
    EXPECT_TRUE(cutIntoPieces(CaptureCosts({7, 7, 60}, 1280, 720), 4).empty());
}

// A stream that keeps a level's rate: each piece starts with its encoder's buffer nearly full,
// so no second may hold two starts. Two seconds of the costliest frames at 1920 x 1080 on 15
// workers would otherwise be pieces of a few frames each.
TEST(CapturePieces, PiecesOfAStreamWithRateCapsHoldASecondEach)
{
    struct Case
    {
        FrameRange frames;
        int jobs;
        std::size_t pieces; // at most
    };
    const Case cases[] = {
        {{3120, 3240, 60}, 15, 2}, // 52-54 s
        {{3120, 3150, 60}, 15, 1}, // half a second: one piece
        {{0, 5160, 60}, 15, 86},   // the whole demo
    };
    for (const Case& c : cases) {
        const std::vector<FrameRange> pieces =
            cutIntoPieces(CaptureCosts(c.frames, 1920, 1080), c.jobs, c.frames.fps);
        SCOPED_TRACE(std::to_string(c.frames.first) + " to " + std::to_string(c.frames.end));
        ASSERT_FALSE(pieces.empty());
        EXPECT_LE(pieces.size(), c.pieces);
        EXPECT_EQ(pieces.front().first, c.frames.first);
        EXPECT_EQ(pieces.back().end, c.frames.end);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (pieces.size() > 1) {
                EXPECT_GE(pieces[i].count(), c.frames.fps) << "piece " << i;
            }
            if (i + 1 < pieces.size()) {
                EXPECT_EQ(pieces[i + 1].first, pieces[i].end) << "piece " << i;
            }
        }
    }
}

TEST(PieceHandOut, ALineGivesThePieceOrNothing)
{
    const std::string line = nextPieceLine(7, {1200, 1320, 60});
    ASSERT_EQ(line.back(), '\n');
    const std::optional<NextPiece> piece = parseNextPieceLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->index, 7u);
    EXPECT_EQ(piece->first, 1200);
    EXPECT_EQ(piece->end, 1320);

    for (const char* bad :
         {"", "piece", "piece 7 1200", "piece 7 1200 1320 extra", "piece 7 1320 1200",
          "piece 7 5 5", "piece 7 -1 5", "frames 12", "piece x 1 2"})
        EXPECT_FALSE(parseNextPieceLine(bad)) << '"' << bad << '"';

    EXPECT_EQ(parseFramesDoneLine(framesDoneLine(12)), std::optional<std::uint64_t>(12));
    EXPECT_FALSE(parseFramesDoneLine("frames"));
    EXPECT_FALSE(parseFramesDoneLine("frames 12 more"));

    for (const EncoderKill kill : {EncoderKill{9, false}, EncoderKill{9, true}, EncoderKill{11}}) {
        const std::optional<EncoderKill> read = parseEncoderKilledLine(encoderKilledLine(kill));
        ASSERT_TRUE(read) << encoderKilledLine(kill);
        EXPECT_EQ(read->signal, kill.signal);
        EXPECT_EQ(read->forMemory, kill.forMemory);
    }
    for (const char* bad : {"encoder killed", "encoder killed 0", "encoder killed 9 more",
                            "encoder killed 9 for memory now", "encoder killed 999"})
        EXPECT_FALSE(parseEncoderKilledLine(bad)) << '"' << bad << '"';
    EXPECT_EQ(pieceFileName(7, ".mp4"), "piece00007.mp4");
}

} // namespace
