#pragma once

// Running the real ffmpeg and ffprobe on what the capture code makes: encoding frames through
// the frame writer, probing streams, decoding pictures back.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ToolRun
{
    bool started = false;
    std::string status;             // as describeExitStatus words it
    std::string lastErrorLine;      // or why it did not start
    std::vector<std::string> lines; // its standard output
};

// Runs a program to its end with /dev/null for stdin.
ToolRun runTool(const std::vector<std::string>& argv);

// An upright RGBA picture, top row first.
struct Picture
{
    int width = 0;
    int height = 0;
    std::string rgba;
};

// Runs the encoder command with the frames piped in as the capture does: each frame stored
// bottom row first, as glReadPixels gives it, and written by a FrameWriter.
ToolRun encodeFrames(const std::vector<std::string>& argv, const std::vector<Picture>& frames);

// ffprobe's key=value entries of one stream ("v:0", "a:0"), frames counted; empty if none.
std::map<std::string, std::string> probeStream(const std::filesystem::path& file,
                                               const std::string& stream);
// Expects a probed stream to carry HD video's pixels and tags: yuv420p, the BT.709 matrix,
// primaries and transfer, and limited range.
void expectHdVideoTags(const std::map<std::string, std::string>& stream);
// How many streams of a kind ("v", "a") the file holds.
int streamCount(const std::filesystem::path& file, const std::string& kind);
// The comment the file carries in its container's tags; empty for none.
std::string fileComment(const std::filesystem::path& file);
// The MD5 of one stream's packets as they are stored ("a:0"): equal only for a stream copied.
std::string storedStreamHash(const std::filesystem::path& file, const std::string& stream);
// Presentation times of a stream's packets, sorted.
std::vector<double> packetTimes(const std::filesystem::path& file, const std::string& stream);
// From the first packet's start to the last one's end, in seconds.
double streamSpan(const std::filesystem::path& file, const std::string& stream);

// The most bits a stream's packets hold within any one second of their decoding times, as a
// player's buffer receives them: the stream's peak rate in bits a second.
double peakBitsInAnySecond(const std::filesystem::path& file, const std::string& stream = "v:0");

// The video decoded to packed RGB (3 bytes a pixel, top row first, every frame), read as
// BT.709 limited range when the stream is YUV.
std::string decodeToRgb(const std::filesystem::path& file);

// RGBA to RGB, dropping alpha.
std::string rgbOf(const std::string& rgba);
