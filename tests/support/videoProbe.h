#pragma once

// Reading back what a capture wrote, with ffmpeg's own tools, as a user would check a video.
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

// ffprobe's key=value entries for one stream ("v:0", "a:0") of a file: codec_name, width,
// r_frame_rate, pix_fmt, color_space, nb_read_frames, duration...; empty when there is no such
// stream.
std::map<std::string, std::string> probeStream(const std::filesystem::path& video,
                                               const std::string& stream);

// How many streams of a kind ("v" or "a") the file holds.
int streamCount(const std::filesystem::path& video, const std::string& kind);

// The presentation time of every video packet, in seconds, in decoding order.
std::vector<double> videoPacketTimes(const std::filesystem::path& video);

// One MD5 per decoded video frame, of its pixels as 8-bit RGB: equal lists mean equal pictures.
std::vector<std::string> frameHashes(const std::filesystem::path& video);

// What ffmpeg says when decoding the whole file: empty for a file with no fault.
std::string decodeErrors(const std::filesystem::path& video);

// Files in a folder other than the listed names: what a run left behind.
std::vector<std::string> filesOtherThan(const std::filesystem::path& folder,
                                        const std::vector<std::string>& expected);
