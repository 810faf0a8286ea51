#pragma once

// Running the real program's helpers to their end, and judging what a capture wrote as a user
// would: frame by frame, decoded with no error, nothing else left in its folder.
#include "support/videoTools.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct CommandResult
{
    int exitCode = -1; // -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// Runs a program found on PATH with these arguments to its end; no shell.
CommandResult runCommand(const std::vector<std::string>& arguments);

// One MD5 per decoded video frame, of its pixels as 8-bit RGB: equal lists mean equal pictures.
std::vector<std::string> frameHashes(const std::filesystem::path& video);

// Each frame's SSIM (over R, G and B) of a video against another, frame by frame however each
// container rounds the frames' times, both read as RGB: YUV with the BT.709 matrix in limited
// range, as the tags say. As many as the shorter has frames; none when ffmpeg fails.
std::vector<double> frameSsims(const std::filesystem::path& video,
                               const std::filesystem::path& reference);

// What ffmpeg says when decoding the whole file: empty for a file with no fault.
std::string decodeErrors(const std::filesystem::path& video);

// Files in a folder other than the listed names: what a run left behind.
std::vector<std::string> filesOtherThan(const std::filesystem::path& folder,
                                        const std::vector<std::string>& expected);
