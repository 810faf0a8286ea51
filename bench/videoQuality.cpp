#include "videoQuality.h"

#include "process/childProcess.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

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

// Runs ffmpeg to its end as the process room's child, its log at info level in `log` (through
// FFREPORT, as the child's stderr keeps only its last line); the raw wait status and that line.
int runFfmpegLoggingTo(const std::vector<std::string>& arguments, const fs::path& log,
                       std::string& lastLine)
{
    ChildOptions options;
    options.pipeStdin = false;
    // FFREPORT's own escaping: its value is split at ':' and '='.
    std::string escaped;
    for (const char c : log.string()) {
        if (c == ':' || c == '\\' || c == '=')
            escaped += '\\';
        escaped += c;
    }
    options.extraEnvironment = {"FFREPORT=file=" + escaped + ":level=32"};
    std::string error;
    std::optional<ChildProcess> ffmpeg = ChildProcess::start(arguments, options, error);
    if (!ffmpeg) {
        lastLine = error;
        return W_EXITCODE(127, 0);
    }
    const int status = ffmpeg->wait();
    lastLine = ffmpeg->lastErrorLine();
    return status;
}

} // namespace

std::optional<VideoQuality> measureQuality(const fs::path& video, const fs::path& lossless)
{
    const std::string graph = std::string("[0:v]") + comparable + ",split[v1][v2];[1:v]" +
                              comparable + ",split[r1][r2];[v1][r1]ssim;[v2][r2]psnr";
    const fs::path log = fs::path(video).concat(".quality.txt");
    std::string last;
    const int status =
        runFfmpegLoggingTo({"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
                            "-i", "file:" + video.string(), "-i", "file:" + lossless.string(),
                            "-lavfi", graph, "-f", "null", "-"},
                           log, last);
    VideoQuality quality;
    int found = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        readSummary(line, quality, found);
    std::error_code ignored;
    fs::remove(log, ignored);
    if (!exitedCleanly(status) || found != 2) {
        std::fprintf(
            stderr, "%s\n",
            describeFailure("measuring the quality of " + video.filename().string(), status, last)
                .c_str());
        return std::nullopt;
    }
    return quality;
}
