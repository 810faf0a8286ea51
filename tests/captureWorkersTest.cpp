// How many workers a capture runs: as many as the cores unless the memory it may use holds
// fewer, by the estimate of a worker at the capture's size and codec; a --jobs beyond that taken
// with a warning; and no capture at all when not even one worker fits.
#include "cli/captureWorkers.h"

#include "capture/workerMemoryEstimate.h"

#include <gtest/gtest.h>

namespace {

CaptureSettings settingsAt(int width, int height, VideoCodec codec = VideoCodec::ffv1)
{
    CaptureSettings settings;
    settings.width = width;
    settings.height = height;
    settings.codec = codec;
    settings.container = VideoContainer::mkv;
    return settings;
}

// Room for exactly `workers` workers of `threads` threads each, and a little.
MemoryRoom roomFor(const CaptureSettings& settings, int workers, int threads, bool cgroup = true)
{
    const std::uint64_t worker =
        captureWorkerMemory(settings.codec, settings.width, settings.height, threads);
    return MemoryRoom{captureCoordinatorMemory() + std::uint64_t(workers) * worker + worker / 2,
                      cgroup, cgroup ? 1 : 0};
}

TEST(CaptureWorkers, AreOnePerCoreWhenTheMemoryHoldsThem)
{
    const CaptureSettings settings = settingsAt(1280, 720);
    const WorkerChoice choice =
        chooseCaptureWorkers(settings, 4, std::nullopt, roomFor(settings, 4, 1));
    EXPECT_EQ(choice.jobs, 4);
    EXPECT_TRUE(choice.fits);
    EXPECT_EQ(choice.line, "");
    // Without a reading of the memory, the cores alone.
    EXPECT_EQ(chooseCaptureWorkers(settings, 4, std::nullopt, std::nullopt).jobs, 4);
}

TEST(CaptureWorkers, AreAsManyAsTheMemoryHoldsAndTheLineSaysWhy)
{
    const CaptureSettings settings = settingsAt(3840, 2160);
    // Fewer workers each get more render and encoder threads, and so more memory.
    const WorkerChoice choice =
        chooseCaptureWorkers(settings, 16, std::nullopt, roomFor(settings, 3, 16 / 3));
    EXPECT_EQ(choice.jobs, 3);
    EXPECT_TRUE(choice.fits);
    EXPECT_TRUE(choice.line.starts_with("3 workers, not one per core (16), as the memory holds: a "
                                        "worker at 3840x2160 in ffv1 takes about "))
        << choice.line;
    EXPECT_NE(choice.line.find(" GB, and this capture may use "), std::string::npos) << choice.line;
    EXPECT_NE(choice.line.find("(its memory cgroup's limit less what the cgroup holds)"),
              std::string::npos)
        << choice.line;

    const WorkerChoice machine =
        chooseCaptureWorkers(settings, 16, std::nullopt, roomFor(settings, 3, 16 / 3, false));
    EXPECT_NE(machine.line.find("(the machine's available memory)"), std::string::npos);
}

TEST(CaptureWorkers, OneWorkerIsSaidSo)
{
    const CaptureSettings settings = settingsAt(3840, 2160, VideoCodec::av1);
    const WorkerChoice choice =
        chooseCaptureWorkers(settings, 8, std::nullopt, roomFor(settings, 1, 1));
    EXPECT_EQ(choice.jobs, 1);
    EXPECT_TRUE(choice.line.starts_with("1 worker, not one per core (8), as the memory holds: "))
        << choice.line;
}

TEST(CaptureWorkers, AJobsCountBeyondTheMemoryIsTakenWithAWarning)
{
    CaptureSettings settings = settingsAt(1920, 1080, VideoCodec::h264);
    settings.jobs = 6;
    const WorkerChoice choice =
        chooseCaptureWorkers(settings, 12, std::nullopt, roomFor(settings, 2, 2));
    EXPECT_EQ(choice.jobs, 6);
    EXPECT_TRUE(choice.fits);
    EXPECT_TRUE(choice.line.starts_with(
        "warning: --jobs 6 is more workers than the memory holds: a worker at 1920x1080 in h264 "))
        << choice.line;
    EXPECT_NE(choice.line.find(", room for 2; the kernel may kill workers"), std::string::npos)
        << choice.line;
    // Render threads set for every worker are what each worker's estimate is at.
    settings.jobs = 2;
    EXPECT_EQ(chooseCaptureWorkers(settings, 12, 2, roomFor(settings, 2, 2)).line, "");
}

TEST(CaptureWorkers, NotEvenOneWorkerFittingStopsTheCaptureWithItsLine)
{
    CaptureSettings settings = settingsAt(8192, 8192);
    settings.jobs = 1;
    const std::uint64_t worker = captureWorkerMemory(VideoCodec::ffv1, 8192, 8192, 1);
    const MemoryRoom room{worker / 2, true, 1};
    const WorkerChoice choice = chooseCaptureWorkers(settings, 15, std::nullopt, room);
    EXPECT_FALSE(choice.fits);
    EXPECT_TRUE(choice.line.starts_with("a worker at 8192x8192 in ffv1 takes about "))
        << choice.line;
    EXPECT_NE(choice.line.find(", more than this capture may use, "), std::string::npos)
        << choice.line;
    EXPECT_NE(choice.line.find(": capture at a smaller --size"), std::string::npos) << choice.line;
}

TEST(CaptureWorkers, TheEstimateGrowsWithThePictureAndIsTheCodecs)
{
    for (const CodecRow& codec : videoCodecs()) {
        SCOPED_TRACE(codec.name);
        const std::uint64_t small = captureWorkerMemory(codec.codec, 1280, 720, 1);
        const std::uint64_t large = captureWorkerMemory(codec.codec, 3840, 2160, 1);
        EXPECT_GT(small, 100'000'000u);
        EXPECT_GT(large, small);
        EXPECT_GE(captureWorkerMemory(codec.codec, 3840, 2160, 4), large);
    }
}

} // namespace
