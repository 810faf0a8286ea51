/*
 * Compares a video with a lossless reference by running ffmpeg's ssim and psnr filters over both
 * and reading the scores from its messages. measureQuality builds the filter graph,
 * runWithStderrIn runs it with standard error going to a temporary log, and readSummary picks the
 * two summary lines out of that log. A result is returned only when ffmpeg ended well and both
 * summaries were read.
 */
#include "videoQuality.h"

#include "process/childProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Both inputs alike: a YUV input keeps its matrix (BT.709, as tagged), an RGB one is converted.
constexpr const char* comparable = "scale=out_color_matrix=bt709:out_range=tv,format=yuv444p10le";

// "... SSIM Y:0.987 (18.9) U:... V:... All:0.981 (17.2)" and "... PSNR y:40.1 u:... v:...
// average:41.2 min:... max:...", the filters' summaries on standard error.
void readSummary(const std::string& line, VideoQuality& quality, int& found)
{
    if (const char* ssim = std::strstr(line.c_str(), "SSIM Y:")) {
        const char* all = std::strstr(ssim, "All:");
        if (all != nullptr && std::sscanf(ssim, "SSIM Y:%lf", &quality.ssimLuma) == 1 &&
            std::sscanf(all, "All:%lf", &quality.ssimAll) == 1)
            ++found;
    }
    if (const char* psnr = std::strstr(line.c_str(), "PSNR y:")) {
        const char* average = std::strstr(psnr, "average:");
        if (average != nullptr && std::sscanf(psnr, "PSNR y:%lf", &quality.psnrLuma) == 1 &&
            std::sscanf(average, "average:%lf", &quality.psnrAll) == 1)
            ++found;
    }
}

// Runs a program on PATH to its end with its standard error in `log`; the raw wait status.
int runWithStderrIn(const std::vector<std::string>& arguments, const fs::path& log)
{
    // argv needs writable strings, so the arguments are copied. The copies must stay alive and
    // unmoved until the spawn, as argv points into them.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number rather than setting errno. The failure is turned into a
    // wait status with exit code 127, as a shell gives for a command not found, so the caller has
    // one kind of result to check.
    if (spawned != 0)
        return W_EXITCODE(127, 0);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return W_EXITCODE(127, 0);
    return status;
}

} // namespace

std::optional<VideoQuality> measureQuality(const fs::path& video, const fs::path& lossless)
{
    // Each input is split in two because a filter's output can feed only one other filter, and
    // both ssim and psnr need it.
    const std::string graph = std::string("[0:v]") + comparable + ",split[v1][v2];[1:v]" +
                              comparable + ",split[r1][r2];[v1][r1]ssim;[v2][r2]psnr";
    // Next to the video: clip.mp4 gives clip.mp4.quality.txt.
    const fs::path log = fs::path(video).concat(".quality.txt");
    const int status =
        runWithStderrIn({"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "info",
                         "-i", "file:" + video.string(), "-i", "file:" + lossless.string(),
                         "-lavfi", graph, "-f", "null", "-"},
                        log);
    VideoQuality quality;
    int found = 0;
    std::ifstream in(log);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        readSummary(line, quality, found);
        // The last line with text is kept for the failure message, where it is the likeliest to
        // tell what went wrong.
        if (!line.empty())
            last = line;
    }
    std::error_code ignored;
    fs::remove(log, ignored);
    // Exactly two summaries are expected, one from each filter, so a clean exit without them still
    // counts as a failure.
    if (!exitedCleanly(status) || found != 2) {
        std::fprintf(
            stderr, "%s\n",
            describeFailure("measuring the quality of " + video.filename().string(), status, last)
                .c_str());
        return std::nullopt;
    }
    return quality;
}
