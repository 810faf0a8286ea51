/*
 * Measures the peak memory of a single capture worker by running the real program as a child,
 * codec by codec, and sets the results against the program's own estimate. Each run adds one
 * record to a list that two printers then read: one compares peak with estimate row by row, the
 * other reduces a codec's records to a fixed part and per-pixel parts. A failed run stays in the
 * list with a peak of 0, which both printers skip. The captures run one after another, and
 * progress goes to standard error, the tables to standard output.
 */
#include "workerMemory.h"

#include "capture/workerMemoryEstimate.h"
#include "encoding/videoFormats.h"
#include "process/childProcess.h"
#include "processTreeMemory.h"
#include "programCapture.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Size
{
    int width;
    int height;
    double pixels() const { return double(width) * height; }
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// Smallest to largest: sizes.back() is the size measured at four threads and the one printFits
// takes its per-thread figure at, so the largest must stay last.
const std::vector<Size> sizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};

// One worker's second of the cube orbit, the costliest frames: long enough for every encoder to
// fill its look-ahead and frame threads.
constexpr const char* from = "60";
constexpr const char* to = "61";

struct WorkerPeak
{
    std::string codec;
    Size size;
    int threads;
    // In bytes; 0 marks a capture that could not be started or failed.
    double peak = 0;
};

// One capture in this process with --jobs 1 and no sound, at `threads` render threads: what a
// worker of a parallel capture does, with the encoder threads a worker gets. The peak Pss of the
// program and its encoder, or 0 with one line on standard error.
double workerPeak(const CodecRow& codec, const Size& size, int threads, const fs::path& folder)
{
    // The codec's piece container decides the extension. The name is the same for each run of a
    // codec, which works because the runs follow one another and each removes its file.
    const fs::path output =
        folder / (std::string("worker") + containerRow(codec.pieceContainer).extension);
    const std::vector<std::string> arguments = {KALEIDOR_PROGRAM,
                                                "--capture",
                                                output.string(),
                                                "--codec",
                                                codec.name,
                                                "--size",
                                                size.text(),
                                                "--from",
                                                from,
                                                "--to",
                                                to,
                                                "--jobs",
                                                "1",
                                                "--no-audio",
                                                "--quiet",
                                                "--assets",
                                                KALEIDOR_ASSETS_DIR};
    ChildOptions options;
    options.pipeStdin = false;
    // OpenAL Soft's null driver needs no sound device, and LP_NUM_THREADS sets how many threads
    // Mesa's llvmpipe rasterises with.
    options.extraEnvironment = {"ALSOFT_DRIVERS=null", "LP_NUM_THREADS=" + std::to_string(threads)};
    std::string error;
    std::optional<ChildProcess> program = ChildProcess::start(arguments, options, error);
    if (!program) {
        std::fprintf(stderr, "cannot run %s: %s\n", KALEIDOR_PROGRAM, error.c_str());
        return 0;
    }
    // Set up before the wait, so that the measuring spans the child's run; stop() gives the peak
    // once the child has ended.
    ProcessTreeMemory memory(program->pid());
    const int status = program->wait();
    const double peak = memory.stop();
    std::error_code ignored;
    // Removed before the status is looked at, so a failed capture's file goes too.
    fs::remove(output, ignored);
    if (!exitedCleanly(status)) {
        std::fprintf(stderr, "%s\n",
                     describeFailure(std::string("a worker's capture with ") + codec.name + " at " +
                                         size.text(),
                                     status, program->lastErrorLine())
                         .c_str());
        return 0;
    }
    std::fprintf(stderr, "%s at %s, %d thread(s): %.0f MB, load %.1f\n", codec.name,
                 size.text().c_str(), threads, peak / 1e6, loadAverage());
    return peak;
}

// The straight line through the three sizes' peaks at one thread, by least squares.
struct Line
{
    // Both in bytes; they stay 0 when no line can be fitted.
    double fixed = 0;
    double perPixel = 0;
};

// Keeps running sums, so the order of the peaks does not matter. Two sizes give the line through
// both points; three give the best compromise.
Line fitLine(const std::vector<WorkerPeak>& peaks)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const WorkerPeak& p : peaks) {
        const double x = p.size.pixels();
        n += 1;
        sx += x;
        sy += p.peak;
        sxx += x * x;
        sxy += x * p.peak;
    }
    Line line;
    const double denominator = n * sxx - sx * sx;
    // Fewer than two points, or points all at one size, fix no slope, and the division below would
    // be by zero.
    if (n < 2 || denominator == 0)
        return line;
    line.perPixel = (n * sxy - sx * sy) / denominator;
    line.fixed = (sy - line.perPixel * sx) / n;
    return line;
}

// Decimal megabytes, rounded to a whole number: 734400000 bytes become "734".
std::string megabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", bytes / 1e6);
    return text;
}

void printWorkerTable(const std::vector<WorkerPeak>& peaks)
{
    std::printf("\nOne worker (the program rendering 60-61 s with --jobs 1 and its encoder, no "
                "sound), peak Pss summed over both, against the program's estimate\n\n");
    std::printf("| codec | size | render and encoder threads | measured peak MB | estimate MB | "
                "estimate / peak |\n|---|---|---:|---:|---:|---:|\n");
    for (const WorkerPeak& p : peaks) {
        // Also keeps the ratio below from dividing by zero.
        if (p.peak <= 0)
            continue;
        const double estimate = double(
            captureWorkerMemory(*codecNamed(p.codec), p.size.width, p.size.height, p.threads));
        // A ratio above 1 means the estimate is the larger: 600 MB estimated against 500 MB
        // measured prints 1.20.
        std::printf("| %s | %s | %d | %s | %s | %.2f |\n", p.codec.c_str(), p.size.text().c_str(),
                    p.threads, megabytes(p.peak).c_str(), megabytes(estimate).c_str(),
                    estimate / p.peak);
    }
}

// The figures for each codec's row, from the measured peaks: a line through the sizes at one
// thread, and what each thread more adds per pixel at the largest size.
void printFits(const std::vector<WorkerPeak>& peaks)
{
    std::printf("\nThe figures the peaks give, per codec: MB fixed, bytes per pixel at one thread, "
                "bytes per pixel each thread more (from 4 threads at 3840 x 2160)\n\n");
    std::printf("| codec | MB fixed | bytes per pixel | bytes per pixel a thread more |\n"
                "|---|---:|---:|---:|\n");
    for (const CodecRow& codec : videoCodecs()) {
        std::vector<WorkerPeak> single;
        double atFour = 0;
        for (const WorkerPeak& p : peaks) {
            if (p.codec != codec.name || p.peak <= 0)
                continue;
            // A record with any thread count but 1 is taken as the four-thread run, so another
            // thread count measured here would need its own case.
            if (p.threads == 1)
                single.push_back(p);
            else
                atFour = p.peak;
        }
        const Line line = fitLine(single);
        const double largest = sizes.back().pixels();
        // The baseline is the fitted line's value at the largest size, not the peak measured
        // there. Four threads are three more than one, hence the 3: 248.8 MB above the line, over
        // 3 x 8294400 pixels, is 10.0 bytes per pixel a thread.
        const double perThread =
            atFour > 0 ? (atFour - (line.fixed + line.perPixel * largest)) / (3 * largest) : 0;
        std::printf("| %s | %.0f | %.1f | %.1f |\n", codec.name, line.fixed / 1e6, line.perPixel,
                    perThread);
    }
}

} // namespace

int runAndPrintWorkerMemory()
{
    const std::optional<fs::path> folder = makeBenchFolder();
    if (!folder)
        return 1;
    std::vector<WorkerPeak> peaks;
    for (const CodecRow& codec : videoCodecs()) {
        for (const Size& size : sizes)
            peaks.push_back({codec.name, size, 1, workerPeak(codec, size, 1, *folder)});
        // The one run at four threads, from which printFits gets what a further thread costs.
        peaks.push_back({codec.name, sizes.back(), 4, workerPeak(codec, sizes.back(), 4, *folder)});
    }
    printWorkerTable(peaks);
    printFits(peaks);
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    return 0;
}
