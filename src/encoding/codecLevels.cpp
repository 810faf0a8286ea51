#include "encoding/codecLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// H.264's Table A-1 counts macroblocks of 16 x 16 luma samples, and its rates in units of 1000
// bits (1200 for High in its Table A-2, but 1250 for the VCL of High: cpbBrVclFactor).
constexpr std::int64_t macroblock = 16 * 16;

CodecLevel h264Level(const char* name, int idc, std::int64_t maxFs, std::int64_t maxMbps,
                     std::int64_t maxBr, std::int64_t maxCpb)
{
    return {name, idc, maxFs * macroblock, maxMbps * macroblock, maxBr, maxCpb};
}

const LevelTable h264 = {
    .codecName = "H.264",
    .levels =
        {
            h264Level("1", 10, 99, 1485, 64, 175),
            h264Level("1.1", 11, 396, 3000, 192, 500),
            h264Level("1.2", 12, 396, 6000, 384, 1000),
            h264Level("1.3", 13, 396, 11880, 768, 2000),
            h264Level("2", 20, 396, 11880, 2000, 2000),
            h264Level("2.1", 21, 792, 19800, 4000, 4000),
            h264Level("2.2", 22, 1620, 20250, 4000, 4000),
            h264Level("3", 30, 1620, 40500, 10000, 10000),
            h264Level("3.1", 31, 3600, 108000, 14000, 14000),
            h264Level("3.2", 32, 5120, 216000, 20000, 20000),
            h264Level("4", 40, 8192, 245760, 20000, 25000),
            h264Level("4.1", 41, 8192, 245760, 50000, 62500),
            h264Level("4.2", 42, 8704, 522240, 50000, 62500),
            h264Level("5", 50, 22080, 589824, 135000, 135000),
            h264Level("5.1", 51, 36864, 983040, 240000, 240000),
            h264Level("5.2", 52, 36864, 2073600, 240000, 240000),
            h264Level("6", 60, 139264, 4177920, 240000, 240000),
            h264Level("6.1", 61, 139264, 8355840, 480000, 480000),
            h264Level("6.2", 62, 139264, 16711680, 800000, 800000),
        },
    .block = 16,
    .bitsPerRateUnit = 1250,
    .lowestDeclared = "4.1",
};

// HEVC's Tables A.8 (MaxLumaPs, MaxCPB) and A.9 (MaxLumaSr, MaxBR), Main tier; the level's idc is
// 30 times its number. Main 10's CpbVclFactor is 1000.
const LevelTable hevc = {
    .codecName = "HEVC",
    .levels =
        {
            {"1", 30, 36864, 552960, 128, 350},
            {"2", 60, 122880, 3686400, 1500, 1500},
            {"2.1", 63, 245760, 7372800, 3000, 3000},
            {"3", 90, 552960, 16588800, 6000, 6000},
            {"3.1", 93, 983040, 33177600, 10000, 10000},
            {"4", 120, 2228224, 66846720, 12000, 12000},
            {"4.1", 123, 2228224, 133693440, 20000, 20000},
            {"5", 150, 8912896, 267386880, 25000, 25000},
            {"5.1", 153, 8912896, 534773760, 40000, 40000},
            {"5.2", 156, 8912896, 1069547520, 60000, 60000},
            {"6", 180, 35651584, 1069547520, 60000, 60000},
            {"6.1", 183, 35651584, 2139095040, 120000, 120000},
            {"6.2", 186, 35651584, 4278190080, 240000, 240000},
        },
    .block = 8,
    .bitsPerRateUnit = 1000,
    .lowestDeclared = "4.1",
};

std::int64_t roundedUp(int side, int block)
{
    return (std::int64_t(side) + block - 1) / block * block;
}

// Both standards bound each side by the square root of eight pictures' worth of samples, so a
// level's picture cannot be a thin strip.
bool holds(const LevelTable& table, const CodecLevel& level, int width, int height, int fps)
{
    const std::int64_t w = roundedUp(width, table.block);
    const std::int64_t h = roundedUp(height, table.block);
    const double longestSide = std::sqrt(8.0 * double(level.lumaSamplesPerFrame));
    return w * h <= level.lumaSamplesPerFrame && w * h * fps <= level.lumaSamplesPerSecond &&
           double(w) <= longestSide && double(h) <= longestSide;
}

} // namespace

const LevelTable& h264Levels()
{
    return h264;
}

const LevelTable& hevcLevels()
{
    return hevc;
}

std::optional<CodecLevel> levelFor(const LevelTable& table, int width, int height, int fps)
{
    const auto lowest =
        std::find_if(table.levels.begin(), table.levels.end(), [&](const CodecLevel& level) {
            return std::strcmp(level.name, table.lowestDeclared) == 0;
        });
    for (auto level = lowest; level != table.levels.end(); ++level)
        if (holds(table, *level, width, height, fps))
            return *level;
    return std::nullopt;
}

std::string noLevelProblem(const LevelTable& table, int width, int height, int fps)
{
    const CodecLevel& highest = table.levels.back();
    return std::string(table.codecName) + " has no level for " + std::to_string(width) + "x" +
           std::to_string(height) + " at " + std::to_string(fps) + " fps: its highest, " +
           highest.name + ", holds " + std::to_string(highest.lumaSamplesPerFrame) +
           " pixels a picture and " + std::to_string(highest.lumaSamplesPerSecond) + " a second";
}

std::int64_t levelBitRate(const LevelTable& table, const CodecLevel& level)
{
    return level.maxBitrate * table.bitsPerRateUnit;
}

// A sixth of a second of the level's rate in the buffer holds the largest pictures of a dense
// scene at every size measured. A capture or piece starts with it nine tenths full, as the
// encoders do by default, or its first pictures are starved of bits. The rate is what the one
// second leaves, less a twentieth for the encoders' own slack: x265 overshot its model by 0.4 %
// over the densest second.
RateCaps rateCapsFor(const LevelTable& table, const CodecLevel& level)
{
    const std::int64_t rate = levelBitRate(table, level);
    const std::int64_t buffer =
        std::min(rate / 6, level.maxBuffer * std::int64_t(table.bitsPerRateUnit));
    const std::int64_t initialFill = buffer * 9 / 10;
    return {rate * 19 / 20 - buffer - initialFill, buffer, initialFill};
}
