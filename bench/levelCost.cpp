/*
 * Compares encodes of one stretch of the demo with and without a level's rate caps. A single
 * lossless capture per size is both the source of its encodes and the reference their quality is
 * measured against, so it must exist before the first row and stay until the last. Each row
 * encodes that capture, reads the packet sizes back for the rates, measures the quality and
 * prints. The capture, the encoder and ffprobe run through one helper, which reports a failure on
 * standard error. The videos live in one temporary folder that is removed at the end.
 */
#include "levelCost.h"

#include "alternatingMedian.h"
#include "encoding/encoderArguments.h"
#include "pieces/pieceSchedule.h"
#include "process/childProcess.h"
#include "programCapture.h"
#include "videoQuality.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int fps = 60;
// Whole seconds, since the capture's arguments are written with no decimals. The printed heading
// spells out 48–75 s and 60 fps by itself, so it has to change with these.
constexpr double from = 48;
constexpr double to = 75;

struct Size
{
    int width;
    int height;
};

// Takes a width, the letter x and a height, both above zero: "1920x1080" gives 1920 and 1080,
// while "1920", "1920*1080" and "0x720" give nothing.
std::optional<Size> sizeNamed(const std::string& text)
{
    int width = 0;
    int height = 0;
    char x = 0;
    std::istringstream in(text);
    if (!(in >> width >> x >> height) || x != 'x' || width <= 0 || height <= 0)
        return std::nullopt;
    return Size{width, height};
}

std::string sizeText(const Size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Waits for the program to end and returns true only for a clean exit. `what` names the job in the
// failure line; a program that cannot be started is reported by its own name instead, as there is
// no status to describe.
bool run(const std::vector<std::string>& arguments, const std::string& what)
{
    ChildOptions options;
    options.pipeStdin = false;
    // OpenAL Soft's null driver plays to no device, so the run needs no sound hardware.
    options.extraEnvironment = {"ALSOFT_DRIVERS=null"};
    std::string error;
    std::optional<ChildProcess> child = ChildProcess::start(arguments, options, error);
    if (!child) {
        std::fprintf(stderr, "cannot run %s: %s\n", arguments.front().c_str(), error.c_str());
        return false;
    }
    const int status = child->wait();
    if (!exitedCleanly(status)) {
        std::fprintf(stderr, "%s\n", describeFailure(what, status, child->lastErrorLine()).c_str());
        return false;
    }
    return true;
}

bool captureLossless(const fs::path& output, const Size& size)
{
    return run({KALEIDOR_PROGRAM, "--capture", output.string(), "--lossless", "--size",
                sizeText(size), "--fps", std::to_string(fps), "--from", fixed(from, 0), "--to",
                fixed(to, 0), "--no-audio", "--quiet", "--assets", KALEIDOR_ASSETS_DIR},
               "the lossless capture at " + sizeText(size));
}

// The lossless frames decoded to raw RGBA and piped, by a shell that quotes nothing, into the
// encoder with the program's own arguments.
bool encodeLossless(const fs::path& lossless, const EncodeSettings& encode)
{
    // With sh -c, the first word after the script becomes $0, here the input, and the rest become
    // "$@". Paths thus reach ffmpeg as single words, spaces included, and "file:" keeps a colon in
    // a path from being read as a protocol.
    std::vector<std::string> arguments = {
        "sh", "-c",
        "ffmpeg -hide_banner -nostdin -loglevel error -i \"$0\" -f rawvideo -pix_fmt rgba "
        "pipe:1 | env \"$@\"",
        "file:" + lossless.string()};
    // The environment must come before the encoder: env takes leading NAME=value words as settings
    // and the first other word as the command to run.
    const std::vector<std::string> environment = encoderEnvironment(encode);
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    const std::vector<std::string> encoder = encoderArguments(encode);
    arguments.insert(arguments.end(), encoder.begin(), encoder.end());
    return run(arguments, "encoding " + encode.output.filename().string());
}

struct Rates
{
    double peak = 0; // bits over the densest one second
    double mean = 0;
};

// Every video packet's decoding time and size, from ffprobe; the most bits within any one
// second that starts at a packet.
std::optional<Rates> videoRates(const fs::path& video)
{
    const fs::path listing = video.string() + ".packets";
    if (!run({"sh", "-c",
              "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size -of "
              "csv=p=0 \"$0\" >\"$1\"",
              video.string(), listing.string()},
             "ffprobe"))
        return std::nullopt;
    std::vector<std::pair<double, double>> packets;
    std::FILE* file = std::fopen(listing.c_str(), "r");
    if (!file)
        return std::nullopt;
    double time = 0;
    double bytes = 0;
    while (std::fscanf(file, "%lf,%lf", &time, &bytes) == 2)
        packets.emplace_back(time, bytes * 8);
    std::fclose(file);
    // The times are presentation times, which B-frames put out of order in the file; the sliding
    // window below needs them ascending.
    std::sort(packets.begin(), packets.end());
    Rates rates;
    double window = 0;
    std::size_t first = 0;
    for (const auto& [start, bits] : packets) {
        window += bits;
        rates.mean += bits;
        // Drops packets a full second or more older than this one. At 60 fps the packet at 1.0 s
        // pushes out the one at 0.0 s, leaving 60 frames, and the 1e-9 keeps rounding from letting
        // a 61st stay. The current packet is 0 s old, so `first` never passes it.
        while (start - packets[first].first >= 1.0 - 1e-9)
            window -= packets[first++].second;
        rates.peak = std::max(rates.peak, window);
    }
    // The sum of bits becomes a rate over the 27 s asked of the capture, not over the span of the
    // packets found.
    rates.mean /= to - from;
    return rates;
}

std::string megabits(double bits)
{
    return fixed(bits / 1e6, 1);
}

// Prints one table row, or none when a step fails. A file left by an early return goes with the
// folder at the end of the run.
void measureAndPrint(const fs::path& folder, const fs::path& lossless, const Size& size,
                     VideoCodec codec, bool capped)
{
    const CodecRow& row = codecRow(codec);
    const ChosenLevel chosen = levelProblemOrChoice(codec, size.width, size.height, fps);
    EncodeSettings encode{};
    encode.output = folder / (std::string(row.name) + (capped ? "-capped" : "") + ".mkv");
    encode.container = VideoContainer::mkv;
    // Raw RGBA carries no header, so size and frame rate here must be those of the lossless
    // capture, or the encoder would cut the bytes into the wrong frames.
    encode.width = size.width;
    encode.height = size.height;
    encode.fps = fps;
    encode.codec = codec;
    encode.threads = workerEncoderThreads();
    // The level is set only for the capped encode; the uncapped one differs from it in nothing
    // else but the file name.
    if (capped)
        encode.level = chosen.level;
    if (!chosen.level || !encodeLossless(lossless, encode))
        return;
    const std::optional<Rates> rates = videoRates(encode.output);
    const std::optional<VideoQuality> quality = measureQuality(encode.output, lossless);
    if (!rates || !quality)
        return;
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", sizeText(size).c_str(),
                row.name, capped ? chosen.level->name : "none",
                capped ? megabits(double(levelBitRate(*row.levels, *chosen.level))).c_str() : "–",
                megabits(rates->peak).c_str(), megabits(rates->mean).c_str(),
                fixed(quality->ssimLuma, 4).c_str(), fixed(quality->ssimAll, 4).c_str(),
                fixed(quality->psnrAll, 2).c_str());
    // Shows each row as soon as it is measured, even when standard output is a pipe or a file.
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove(encode.output, ignored);
    fs::remove(encode.output.string() + ".packets", ignored);
}

} // namespace

// Returns 2 for a malformed size, before any work is done, and 1 when the folder or a lossless
// capture fails. A failed encode or measurement costs only its row and leaves the result as it is.
int runAndPrintLevelCost(int sizeCount, char** sizeNames)
{
    std::vector<Size> sizes;
    for (int i = 0; i < sizeCount; ++i) {
        const std::optional<Size> size = sizeNamed(sizeNames[i]);
        if (!size) {
            std::fprintf(stderr, "kaleidorBench: --levels takes sizes as WxH, got %s\n",
                         sizeNames[i]);
            return 2;
        }
        sizes.push_back(*size);
    }
    if (sizes.empty())
        sizes = {{1280, 720}, {1920, 1080}};
    const std::optional<fs::path> folder = makeBenchFolder();
    if (!folder)
        return 1;
    std::printf("\nH.264 and HEVC at their standard crf over 48–75 s at 60 fps, encoded from the "
                "lossless capture with and without their level's rate caps\n\n");
    std::printf("| size | codec | level | level's cap Mb/s | peak second Mb/s | mean Mb/s | "
                "SSIM Y | SSIM all | PSNR all dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    bool captured = true;
    for (const Size& size : sizes) {
        const fs::path lossless = *folder / ("lossless-" + sizeText(size) + ".mkv");
        // The capture stands before && so that it still runs for later sizes after one has failed.
        captured = captureLossless(lossless, size) && captured;
        for (const VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc})
            for (const bool capped : {false, true})
                measureAndPrint(*folder, lossless, size, codec, capped);
        std::error_code ignored;
        // Removed before the next size, so that at most one lossless capture takes up disk space
        // at a time.
        fs::remove(lossless, ignored);
    }
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    return captured ? 0 : 1;
}
