/*
 * Weighs video codecs against each other on one short stretch of the demo. The program first
 * captures the stretch losslessly, and that single file is then both the source of every later
 * encode and the reference its quality is measured against. Each codec and crf becomes a Measured
 * record, filled in by a small pool of threads that decode the lossless file and pipe the raw
 * frames into an encoder. The table and the plot are made from the records once all threads have
 * ended. A failed capture ends the run, while a failed encode only leaves its own record unfilled.
 */
#include "codecQuality.h"

#include "alternatingMedian.h"
#include "encoding/encoderArguments.h"
#include "pieces/pieceSchedule.h"
#include "process/childLaunch.h"
#include "process/childProcess.h"
#include "programCapture.h"
#include "rateQualityPlot.h"
#include "timedFfmpeg.h"
#include "videoQuality.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The capture and the encoder settings both take these three values and must agree, because the
// raw frames piped between the two ffmpegs carry no header that states a size or a rate.
constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 60;
// A sample of the costly seconds, 48-75 s, short enough to weigh every codec at every crf in
// half an hour on a loaded machine: 6 s of each of its scenes, the Gaussian flight and the cube
// orbit, either side of their cut.
constexpr double from = 54;
constexpr double to = 66;
// The stretch is 12 s, so this is 0.2, the divisor that turns a file's megabytes into megabytes a
// minute.
constexpr double minutes = (to - from) / 60;
// The video sites' floor for an upload at 720p60, in Mb/s.
constexpr double siteFloor = 7.5;
// The crfs measured around each codec's standard one.
const std::vector<int> crfSteps = {-8, -4, 0, 4, 8};

// One row of the table. Codec and crf are set when the run is planned and the figures only after
// it has run, so a run that failed keeps its zeros and an empty quality. An empty crf stands for a
// codec encoded without a crf scale.
struct Measured
{
    Measured(std::string codec, std::optional<int> crf) : codec(std::move(codec)), crf(crf) {}

    std::string codec;
    std::optional<int> crf;
    double bytes = 0;
    double encoderCpu = 0;
    double captureCpu = 0; // the whole capture's, for the lossless one
    double wall = 0;
    std::optional<VideoQuality> quality;
};

// Codec and crf together name the file, for example "ffv1.mkv" with no crf or a codec's name
// followed by "-crf20.mkv". Encodes running at the same time share one folder, so each needs a
// name of its own.
std::string captureName(const std::string& codec, std::optional<int> crf)
{
    return codec + (crf ? "-crf" + std::to_string(*crf) : std::string()) + ".mkv";
}

// The size of a file, or 0 when it cannot be read; the error code overload keeps a missing file
// from throwing.
double fileBytes(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0.0 : double(size);
}

// The program's lossless capture of the stretch into `output`, through the timed ffmpeg; false,
// with one line on standard error, when it fails.
bool captureLosslessStretch(const fs::path& output, const TimedFfmpeg& timed, Measured& measured)
{
    // The times are passed with no decimals, as "54" and "66", so from and to have to stay whole
    // seconds; a fraction would be rounded here but still count in the size per minute.
    const std::vector<std::string> arguments = {KALEIDOR_PROGRAM,
                                                "--capture",
                                                output.string(),
                                                "--codec",
                                                "ffv1",
                                                "--size",
                                                std::to_string(width) + "x" +
                                                    std::to_string(height),
                                                "--fps",
                                                std::to_string(fps),
                                                "--from",
                                                fixed(from, 0),
                                                "--to",
                                                fixed(to, 0),
                                                "--no-audio",
                                                "--quiet",
                                                "--assets",
                                                KALEIDOR_ASSETS_DIR};
    ChildOptions options;
    options.pipeStdin = false;
    options.extraEnvironment = {"ALSOFT_DRIVERS=null", timed.pathEntry()};
    timed.clear();
    // The capture's CPU time is the difference of two readings around its start and its wait. Any
    // other child ended in between could be counted too, which is why the capture runs alone,
    // before encodeEach starts its pool.
    const double cpuStart = childrenCpuSeconds();
    const double wallStart = secondsNow();
    std::string error;
    std::optional<ChildProcess> program = ChildProcess::start(arguments, options, error);
    if (!program) {
        std::fprintf(stderr, "cannot run %s: %s\n", KALEIDOR_PROGRAM, error.c_str());
        return false;
    }
    const int status = program->wait();
    measured.wall = secondsNow() - wallStart;
    measured.captureCpu = childrenCpuSeconds() - cpuStart;
    measured.encoderCpu = timed.encoderSeconds();
    measured.bytes = fileBytes(output);
    if (!exitedCleanly(status)) {
        std::fprintf(
            stderr, "%s\n",
            describeFailure("the lossless capture", status, program->lastErrorLine()).c_str());
        return false;
    }
    std::fprintf(stderr,
                 "captured losslessly: %.0f s, %.0f CPU s, its encoders %.0f CPU s, load %.1f\n",
                 measured.wall, measured.captureCpu, measured.encoderCpu, loadAverage());
    return true;
}

// The lossless frames decoded to raw RGBA and handed to an encoder started with the program's
// own arguments and environment for these settings; the encoder's CPU seconds, or nothing. Both
// are the process room's children: killed with the benchmark, never left behind.
std::optional<double> encodeLosslessFrames(const fs::path& lossless, const EncodeSettings& encode)
{
    // The output is bare RGBA on standard output, 1280 x 720 x 4 bytes a frame, so the 720 frames
    // come to about 2.65 GB that pass through the pipe without touching the disk. The "file:"
    // prefix keeps ffmpeg from reading a colon in the path as a protocol.
    const std::vector<std::string> decoder = {"ffmpeg",
                                              "-hide_banner",
                                              "-nostdin",
                                              "-loglevel",
                                              "error",
                                              "-i",
                                              "file:" + lossless.string(),
                                              "-f",
                                              "rawvideo",
                                              "-pix_fmt",
                                              "rgba",
                                              "pipe:1"};
    ChildOptions decoding;
    decoding.pipeStdin = false;
    decoding.pipeStdout = true;
    decoding.handOffStdout = true;
    std::string error;
    std::optional<ChildProcess> decoderChild = ChildProcess::start(decoder, decoding, error);
    if (!decoderChild) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
    }
    const int frames = decoderChild->takeStdout();
    ChildOptions encoding;
    encoding.stdinFrom = frames;
    encoding.extraEnvironment = encoderEnvironment(encode);
    std::optional<ChildProcess> encoderChild =
        ChildProcess::start(encoderArguments(encode), encoding, error);
    // The encoder has its own copy of the pipe's read end by now. If this one stayed open, a
    // decoder whose encoder had died would never see a broken pipe; it would block on a full pipe,
    // and the wait below would not return. Closing before the check covers the failed start as
    // well.
    close(frames);
    if (!encoderChild) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
    }
    const int decoderStatus = decoderChild->wait();
    const int encoderStatus = encoderChild->wait();
    const std::string what =
        "encoding the lossless frames into " + encode.output.filename().string();
    if (!exitedCleanly(decoderStatus) || !exitedCleanly(encoderStatus)) {
        const bool decoderFailed = !exitedCleanly(decoderStatus);
        std::fprintf(stderr, "%s\n",
                     describeFailure(what + (decoderFailed ? " (the decoder)" : ""),
                                     decoderFailed ? decoderStatus : encoderStatus,
                                     decoderFailed ? decoderChild->lastErrorLine()
                                                   : encoderChild->lastErrorLine())
                         .c_str());
        return std::nullopt;
    }
    // The encoder's own CPU time, without the decoder's. A difference of childrenCpuSeconds()
    // would not do here, since several encodes run at once and their times would mix.
    return encoderChild->cpuSeconds();
}

// Runs job(i) for each i below count, `atOnce` at a time, each on a thread of its own.
void runAtOnce(std::size_t count, int atOnce, const std::function<void(std::size_t)>& job)
{
    // A shared counter hands out the indices: each thread takes the next one whenever it is free,
    // so every index runs exactly once and a slow job does not hold up the others. With atOnce at
    // 0 no thread would start and no job would run.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < atOnce; ++t)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++)
                job(i);
        });
    // The threads use the counter and the job by reference, so all must end before this function
    // returns.
    for (std::thread& thread : threads)
        thread.join();
}

// Every codec but FFV1 at each crf around its standard one (once, with no crf scale).
std::vector<Measured> codecRuns()
{
    std::vector<Measured> runs;
    for (const CodecRow& row : videoCodecs()) {
        if (row.codec == VideoCodec::ffv1)
            continue;
        if (!row.crf) {
            runs.emplace_back(row.name, std::nullopt);
            continue;
        }
        for (const int step : crfSteps) {
            // Steps that leave the codec's scale are dropped, not clamped, which would measure one
            // crf twice. With a standard of 46 and a highest of 51, the runs are 38, 42, 46 and
            // 50; 54 is left out.
            const int crf = row.crf->standard + step;
            if (crf >= row.crf->lowest && crf <= row.crf->highest)
                runs.emplace_back(row.name, crf);
        }
    }
    return runs;
}

// Each run encodes the lossless frames again, with a worker's encoder threads, as in a capture.
void encodeEach(std::vector<Measured>& runs, const fs::path& folder, const fs::path& lossless)
{
    // A quarter of the cores, at least one: 16 cores give four encodes at once, and 2 cores would
    // give 0 without the max. Each job writes only to its own element and the vector does not grow
    // meanwhile, so no lock is needed.
    runAtOnce(runs.size(), std::max(1, usableCores() / 4), [&](std::size_t i) {
        Measured& measured = runs[i];
        EncodeSettings encode{};
        encode.output = folder / captureName(measured.codec, measured.crf);
        encode.container = VideoContainer::mkv;
        encode.width = width;
        encode.height = height;
        encode.fps = fps;
        // The name came from a row of videoCodecs() in codecRuns, so looking it up is expected to
        // succeed and the result is used unchecked.
        encode.codec = *codecNamed(measured.codec);
        encode.crf = measured.crf;
        // The level a capture of this size and rate declares, with its caps on the rate.
        encode.level = levelProblemOrChoice(encode.codec, width, height, fps).level;
        encode.threads = workerEncoderThreads();
        // On failure the record stays unfilled; its row is still printed, with dashes for the
        // quality, and the plot skips it.
        const std::optional<double> cpu = encodeLosslessFrames(lossless, encode);
        if (!cpu)
            return;
        measured.encoderCpu = *cpu;
        measured.bytes = fileBytes(encode.output);
        // The quality is read from the encoded file, so this has to come before the removal, which
        // keeps the folder from holding every encode at once.
        measured.quality = measureQuality(encode.output, lossless);
        std::error_code ignored;
        fs::remove(encode.output, ignored);
        std::fprintf(stderr, "encoded %s%s: %.1f MB, %.0f CPU s, load %.1f\n",
                     measured.codec.c_str(),
                     measured.crf ? (" at crf " + std::to_string(*measured.crf)).c_str() : "",
                     measured.bytes / 1e6, measured.encoderCpu, loadAverage());
    });
}

// The last four cells of a row, closing bar included. PSNR is infinite when the frames are
// identical, and is printed as ∞.
std::string qualityCells(const std::optional<VideoQuality>& quality)
{
    if (!quality)
        return "| – | – | – | – |";
    const auto decibels = [](double value) {
        return std::isinf(value) ? std::string("∞") : fixed(value, 2);
    };
    return "| " + fixed(quality->ssimLuma, 4) + " | " + fixed(quality->ssimAll, 4) + " | " +
           decibels(quality->psnrLuma) + " | " + decibels(quality->psnrAll) + " |";
}

// Three cells with no closing bar, since the text after them begins with one. For example, 90 MB
// over the 12 s is 450 MB a minute and 60.0 Mb/s, which is 8.00 times the floor.
std::string sizeCells(const Measured& measured)
{
    const double megabitsPerSecond = measured.bytes * 8 / ((to - from) * 1e6);
    return "| " + fixed(measured.bytes / 1e6 / minutes, 0) + " | " + fixed(megabitsPerSecond, 1) +
           " | " + fixed(megabitsPerSecond / siteFloor, 2) + " ";
}

std::string crfCell(const Measured& measured)
{
    return measured.crf ? std::to_string(*measured.crf) : std::string("–");
}

// The rendering's CPU time is the lossless capture's less its encoders': each codec's encoder
// replaces FFV1's in a capture of its own.
void printTable(const Measured& lossless, const std::vector<Measured>& runs)
{
    // For example, a capture of 400 CPU s with 100 in its encoders leaves 300 for rendering; a
    // codec that takes 200 then has 200 / 500, a share of 40.0 %.
    const double rendering = lossless.captureCpu - lossless.encoderCpu;
    std::printf("\nEach codec at 1280 × 720, 60 fps, over 54–66 s (720 frames: 6 s of the Gaussian "
                "flight and 6 s of the cube orbit, a sample of the costly 48–75 s), in .mkv "
                "without sound, against the lossless capture of the same frames; the lossless "
                "capture took %.0f s and %.0f CPU s, of which its FFV1 encoders %.0f\n\n",
                lossless.wall, lossless.captureCpu, lossless.encoderCpu);
    // Eleven columns, of which sizeCells fills three and qualityCells four. A new column has to be
    // added here, in the separator, in the ffv1 row and in the rows below alike.
    std::printf("| codec | crf | encoder CPU s | encoder's share of the capture's CPU time | MB "
                "per minute | Mb/s | × 7.5 Mb/s | SSIM Y | SSIM all | PSNR Y dB | PSNR all dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| ffv1 | – | %.0f | %s %% %s| lossless | lossless | ∞ | ∞ |\n",
                lossless.encoderCpu,
                fixed(100 * lossless.encoderCpu / lossless.captureCpu, 1).c_str(),
                sizeCells(lossless).c_str());
    // The tiny lower bound only keeps the division from being by zero.
    for (const Measured& m : runs)
        std::printf("| %s | %s | %.0f | %s %% %s%s\n", m.codec.c_str(), crfCell(m).c_str(),
                    m.encoderCpu,
                    fixed(100 * m.encoderCpu / std::max(rendering + m.encoderCpu, 1e-9), 1).c_str(),
                    sizeCells(m).c_str(), qualityCells(m.quality).c_str());
}

// Each codec's crfs as a line of size a minute against luma SSIM, beside bench/RESULTS.md.
void drawPlot(const std::vector<Measured>& runs)
{
    std::vector<RatePoint> points;
    for (const Measured& m : runs) {
        if (!m.quality)
            continue;
        const CodecRow& row = codecRow(*codecNamed(m.codec));
        // A codec without a crf scale has a single point, which counts as its standard one and
        // gets an empty label.
        points.push_back(RatePoint{.codec = m.codec,
                                   .megabytesPerMinute = m.bytes / 1e6 / minutes,
                                   .ssimLuma = m.quality->ssimLuma,
                                   .standard = !row.crf || m.crf == row.crf->standard,
                                   .label = m.crf ? std::to_string(*m.crf) : std::string()});
    }
    // The plot goes to the results directory, not the bench folder, which is deleted at the end of
    // the run.
    const fs::path svg = fs::path(KALEIDOR_BENCH_RESULTS_DIR) / "codecRateQuality.svg";
    if (drawRateQualityPlot(points,
                            "Each codec at 1280 × 720, 54–66 s: size against quality (ringed: "
                            "the standard crf)",
                            svg))
        std::fprintf(stderr, "the rate-quality plot: %s\n", svg.c_str());
}

} // namespace

// Returns 0 once the lossless capture has succeeded, even if some encodes failed, and 1 otherwise.
int runAndPrintCodecTable()
{
    const std::optional<fs::path> folder = makeBenchFolder();
    if (!folder)
        return 1;
    const std::optional<TimedFfmpeg> timed = TimedFfmpeg::create(*folder);
    if (!timed)
        return 1;
    const fs::path lossless = *folder / captureName("ffv1", std::nullopt);
    Measured reference("ffv1", std::nullopt);
    std::vector<Measured> runs = codecRuns();
    const bool captured = captureLosslessStretch(lossless, *timed, reference);
    if (captured) {
        encodeEach(runs, *folder, lossless);
        printTable(reference, runs);
        drawPlot(runs);
    }
    // The folder goes whether or not the capture succeeded, and only after encodeEach, which needs
    // the lossless file until its last run; leftovers of failed encodes go with it.
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    return captured ? 0 : 1;
}
