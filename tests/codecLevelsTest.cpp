// Every H.264 and HEVC capture declares a level it keeps: the level chosen from the size and the
// frame rate, written into the stream, and the rate caps of that level held over the densest
// seconds of the demo, as a player of the level receives them.
#include "encoding/videoFormats.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;

namespace {

// The level each codec declares at each size and rate: the lowest that holds the pictures,
// but never below level 4.1, which every player of 720p and 1080p of either codec decodes.
struct LevelCase
{
    int width;
    int height;
    int fps;
    const char* h264;
    const char* hevc;
};

const LevelCase levelCases[] = {
    {320, 180, 30, "4.1", "4.1"},   {320, 180, 60, "4.1", "4.1"},   {640, 360, 30, "4.1", "4.1"},
    {640, 360, 60, "4.1", "4.1"},   {1280, 720, 30, "4.1", "4.1"},  {1280, 720, 60, "4.1", "4.1"},
    {1920, 1080, 30, "4.1", "4.1"}, {1920, 1080, 60, "4.2", "4.1"}, {3840, 2160, 30, "5.1", "5"},
    {3840, 2160, 60, "5.2", "5.1"},
};

std::string levelName(VideoCodec codec, int width, int height, int fps)
{
    const ChosenLevel chosen = levelProblemOrChoice(codec, width, height, fps);
    return chosen.level ? chosen.level->name : "none: " + chosen.problem.value_or("");
}

TEST(CodecLevels, EachSizeAndRateDeclaresTheLowestLevelThatHoldsIt)
{
    for (const LevelCase& c : levelCases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                 std::to_string(c.fps);
        EXPECT_EQ(levelName(VideoCodec::h264, c.width, c.height, c.fps), c.h264) << size;
        EXPECT_EQ(levelName(VideoCodec::hevc, c.width, c.height, c.fps), c.hevc) << size;
    }
    // The codecs without levels declare none.
    for (const VideoCodec codec : {VideoCodec::av1, VideoCodec::vp9, VideoCodec::prores,
                                   VideoCodec::dnxhr, VideoCodec::ffv1}) {
        const ChosenLevel chosen = levelProblemOrChoice(codec, 1280, 720, 60);
        EXPECT_FALSE(chosen.level || chosen.problem) << codecRow(codec).name;
    }
}

// The rates a player of each level takes, for the profile each codec writes: H.264 High's are
// 1.25 times the base table's, HEVC Main 10's at the Main tier its table's.
TEST(CodecLevels, TheCapsAreTheStandardsRatesForTheProfileWritten)
{
    struct RateCase
    {
        VideoCodec codec;
        const char* level;
        std::int64_t bitsPerSecond;
    };
    const RateCase rateCases[] = {
        {VideoCodec::h264, "3", 12'500'000},   {VideoCodec::h264, "3.2", 25'000'000},
        {VideoCodec::h264, "4.2", 62'500'000}, {VideoCodec::h264, "5.2", 300'000'000},
        {VideoCodec::hevc, "3", 6'000'000},    {VideoCodec::hevc, "4", 12'000'000},
        {VideoCodec::hevc, "4.1", 20'000'000}, {VideoCodec::hevc, "5.1", 40'000'000},
    };
    for (const RateCase& c : rateCases) {
        const LevelTable& table = *codecRow(c.codec).levels;
        const auto level =
            std::find_if(table.levels.begin(), table.levels.end(),
                         [&](const CodecLevel& l) { return std::strcmp(l.name, c.level) == 0; });
        ASSERT_NE(level, table.levels.end()) << c.level;
        EXPECT_EQ(levelBitRate(table, *level), c.bitsPerSecond)
            << table.codecName << " " << c.level;
        // Whatever the buffer held at a second's start, and a joined piece's first fill, the
        // second stays within the level's rate.
        const RateCaps caps = rateCapsFor(table, *level);
        EXPECT_LE(caps.maxRate + caps.bufferSize + caps.initialFill, c.bitsPerSecond);
        EXPECT_GT(caps.bufferSize, 0);
    }
}

TEST(CodecLevels, ASizeBeyondTheHighestLevelIsRefusedWithOneLine)
{
    AssetsCopy assets;
    const CommandResult run =
        runCommand({KALEIDOR_BINARY, "--capture", (assets / "huge.mp4").string(), "--size",
                    "8192x8192", "--to", "1", "--assets", assets.path().string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "kaleidor: H.264 has no level for 8192x8192 at 60 fps: its highest, 6.2, "
                       "holds 35651584 pixels a picture and 4278190080 a second\n");
    EXPECT_FALSE(fs::exists(assets / "huge.mp4"));
}

// Captures of the densest seconds of the demo, 52-54 s, where a crf alone takes the most bits,
// in two workers so a join falls inside; 3840 x 2160 for a third of a second.
struct CaptureCase
{
    const char* codec;
    const char* size;
    const char* fps;
    const char* to;
    int levelIdc; // as ffprobe reads the stream's level
    double capBitsPerSecond;
};

void PrintTo(const CaptureCase& c, std::ostream* out)
{
    *out << c.codec << " at " << c.size << ", " << c.fps << " fps";
}

const CaptureCase captureCases[] = {
    {"h264", "320x180", "30", "54", 41, 62.5e6},   {"h264", "320x180", "60", "54", 41, 62.5e6},
    {"h264", "1280x720", "30", "54", 41, 62.5e6},  {"h264", "1280x720", "60", "54", 41, 62.5e6},
    {"h264", "1920x1080", "60", "54", 42, 62.5e6}, {"h264", "3840x2160", "30", "52.34", 51, 300e6},
    {"hevc", "320x180", "60", "54", 123, 20e6},    {"hevc", "1280x720", "60", "54", 123, 20e6},
    {"hevc", "1920x1080", "30", "54", 123, 20e6},
};

class LevelCapture : public ::testing::TestWithParam<CaptureCase>
{
};

TEST_P(LevelCapture, WritesItsLevelAndKeepsItsRateOverTheDensestSeconds)
{
    const CaptureCase& c = GetParam();
    AssetsCopy assets;
    const fs::path video = assets / "dense.mp4";
    const CommandResult run =
        runCommand({KALEIDOR_BINARY, "--capture", video.string(), "--codec", c.codec, "--size",
                    c.size, "--fps", c.fps, "--from", "52", "--to", c.to, "--jobs", "2",
                    "--no-audio", "--quiet", "--assets", assets.path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto stream = probeStream(video, "v:0");
    EXPECT_EQ(stream["level"], std::to_string(c.levelIdc));
    EXPECT_EQ(decodeErrors(video), "");
    const double peak = peakBitsInAnySecond(video);
    std::cout << c.codec << " at " << c.size << ", " << c.fps << " fps: level " << stream["level"]
              << ", peak " << peak / 1e6 << " Mb/s of " << c.capBitsPerSecond / 1e6 << "\n";
    RecordProperty("peakMegabitsPerSecond", std::to_string(peak / 1e6));
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, c.capBitsPerSecond);
}

std::string captureName(const ::testing::TestParamInfo<CaptureCase>& info)
{
    std::string size = info.param.size;
    return std::string(info.param.codec) + "_" + size + "_" + info.param.fps;
}

INSTANTIATE_TEST_SUITE_P(Table, LevelCapture, ::testing::ValuesIn(captureCases), captureName);

} // namespace
