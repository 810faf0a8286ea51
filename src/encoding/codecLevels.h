#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The levels of H.264 and HEVC: what a player of a level promises to decode, as the standards
// give them (H.264 Table A-1, HEVC Tables A.8 and A.9 at the Main tier). A stream that declares a
// level must keep within its picture sizes and its rate caps, or a player that trusts it stalls.

struct CodecLevel
{
    const char* name; // "4.2", as the encoders take it
    int idc;          // as the stream writes it and ffprobe shows it: 42, or 30 x 4.1 = 123
    std::int64_t lumaSamplesPerFrame;
    std::int64_t lumaSamplesPerSecond;
    std::int64_t maxBitrate; // in the standard's units, which the profile's factor turns to bits
    std::int64_t maxBuffer;  // the coded picture buffer, in the same units
};

struct LevelTable
{
    const char* codecName;          // "H.264", in messages
    std::vector<CodecLevel> levels; // lowest first
    // Pictures are coded in blocks of this many pixels a side: the size rounds up to them.
    int block;
    // Bits a second per unit of maxBitrate for the profile written: H.264 High 1250, HEVC
    // Main 10 1000.
    int bitsPerRateUnit;
    // No level below this one is declared: every player of 720p and 1080p decodes 4.1, the level
    // of HD discs and broadcast, and a level only bounds a stream from above. A lower level only
    // starves a capture of bits: at 720p60 its caps, not the crf, would set the picture.
    const char* lowestDeclared;
};

const LevelTable& h264Levels();
const LevelTable& hevcLevels();

// The lowest level (not below the table's lowest declared) whose pictures hold width x height
// at fps frames a second, or nothing when none does.
std::optional<CodecLevel> levelFor(const LevelTable& table, int width, int height, int fps);

// One line saying that no level holds the size at that rate, naming the highest level's limits.
std::string noLevelProblem(const LevelTable& table, int width, int height, int fps);

// What the encoder is given for a level, in bits and bits a second. Over any one second a
// stream carries at most its maximum rate plus what its buffer held at the start, and a piece
// joined after another starts with its initial fill on top of that: the three together stay
// within the level's rate, which a one-second look at the stream then sees as its peak.
struct RateCaps
{
    std::int64_t maxRate;
    std::int64_t bufferSize;
    std::int64_t initialFill;
};

// The level's own rate for the table's profile, in bits a second.
std::int64_t levelBitRate(const LevelTable& table, const CodecLevel& level);
RateCaps rateCapsFor(const LevelTable& table, const CodecLevel& level);
