/*
 * Measures the CPU time of capturing the demo in short stretches at two frame sizes and prints a
 * table that splits each cost into a fixed part and a part per pixel. runAndPrintStretchCosts
 * lists all the runs, keeps up to atOnce captures going as separate processes, and matches each
 * one that ends to its run by its pid. The averaged cost of one-frame captures is then taken off
 * as the start-up. A failed capture ends the whole measurement without a table.
 */
#include "stretchCosts.h"

#include "alternatingMedian.h"
#include "process/childProcess.h"
#include "programCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double stretchSeconds = 2.0;

struct Size
{
    const char* name;
    double pixels;
};
constexpr Size sizes[] = {{"1280x720", 1280.0 * 720}, {"3840x2160", 3840.0 * 2160}};

// One capture to make and, once it has ended, what it cost. The first four fields are set when the
// list is built, the others while it runs.
struct StretchRun
{
    int size = 0;     // index into sizes
    int stretch = -1; // -1: one frame, the start-up
    double from = 0;
    double to = 0;
    pid_t pid = -1;
    double cpu = 0;
    double wall = 0;
    double started = 0;
};

double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A capture of its own, whose CPU time (with its encoder's, which it reaps) wait4 returns alone.
pid_t startCapture(const StretchRun& run, const fs::path& folder, int index)
{
    // The strings are built before the fork, so the child only has to set two variables and call
    // execl.
    const std::string output = (folder / ("stretch" + std::to_string(index) + ".mp4")).string();
    const std::string from = std::to_string(run.from);
    const std::string to = std::to_string(run.to);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setenv("LP_NUM_THREADS", "1", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    execl(KALEIDOR_PROGRAM, KALEIDOR_PROGRAM, "--capture", output.c_str(), "--size",
          sizes[run.size].name, "--fps", "60", "--from", from.c_str(), "--to", to.c_str(), "--jobs",
          "1", "--no-audio", "--quiet", "--assets", KALEIDOR_ASSETS_DIR,
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves the parent's buffered output, copied by the
    // fork, unprinted.
    _exit(127);
}

} // namespace

int runAndPrintStretchCosts(int atOnce)
{
    const std::optional<TrackLength> track = demoTrackLength();
    if (!track)
        return 1;
    const std::optional<fs::path> folder = makeBenchFolder();
    if (!folder)
        return 1;
    // The last stretch may be short: 90.5 s gives 45.25, so 46 stretches, the last from 90 to 90.5
    // s. The 1e-9 keeps a rounding error just above a whole number from adding an empty one.
    const int stretches = int(std::ceil(track->seconds() / stretchSeconds - 1e-9));
    // The sizes side by side, stretch by stretch, so both see the same load; the start-ups at
    // three moments, as far as playing the timeline to --from adds to them.
    std::vector<StretchRun> runs;
    for (const double at : {0.0, 40.0, 84.0})
        for (int size = 0; size < 2; ++size)
            runs.push_back({size, -1, at, at + 1.0 / 60});
    for (int stretch = 0; stretch < stretches; ++stretch)
        for (int size = 0; size < 2; ++size)
            runs.push_back({size, stretch, stretch * stretchSeconds,
                            std::min(track->seconds(), (stretch + 1) * stretchSeconds)});
    // The start-ups, then the larger size first, so the last ones to end are short.
    const auto order = [](const StretchRun& run) { return run.stretch < 0 ? 0 : 2 - run.size; };
    // The order becomes the six start-ups, then every 3840x2160 stretch, then every 1280x720 one;
    // being stable, the sort keeps each group in timeline order. From here on runs must not
    // change, as the queue and the map hold indices into it.
    std::stable_sort(runs.begin(), runs.end(),
                     [&](const StretchRun& a, const StretchRun& b) { return order(a) < order(b); });

    const double start = secondsNow();
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < runs.size(); ++i)
        waiting.push_back(i);
    std::map<pid_t, std::size_t> running;
    bool failed = false;
    while (!failed && (!waiting.empty() || !running.empty())) {
        // Fills the free places; each capture that ends below frees one.
        while (!waiting.empty() && int(running.size()) < atOnce) {
            StretchRun& run = runs[waiting.front()];
            run.started = secondsNow();
            run.pid = startCapture(run, *folder, int(waiting.front()));
            if (run.pid < 0) {
                std::perror("fork");
                failed = true;
                break;
            }
            running[run.pid] = waiting.front();
            waiting.pop_front();
        }
        int status = 0;
        rusage usage{};
        // Waits for whichever child ends first, so this process must have no other children: at()
        // below throws for a pid that is not in the map.
        const pid_t ended = wait4(-1, &status, 0, &usage);
        if (ended < 0)
            break;
        StretchRun& run = runs[running.at(ended)];
        running.erase(ended);
        run.cpu = cpuSeconds(usage);
        run.wall = secondsNow() - run.started;
        if (!exitedCleanly(status)) {
            std::fprintf(stderr, "the capture of %s from %g s failed\n", sizes[run.size].name,
                         run.from);
            failed = true;
        }
        std::fprintf(stderr, "%s %g-%g s: %.1f CPU s, %.1f s\n", sizes[run.size].name, run.from,
                     run.to, run.cpu, run.wall);
    }
    // Nothing is left here after a full run. After a failure these are the captures still going,
    // which are killed and reaped before the folder is removed.
    for (const auto& [pid, index] : running) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    if (failed)
        return 1;

    double startUp[2] = {0, 0};
    for (const StretchRun& run : runs)
        if (run.stretch < 0)
            startUp[run.size] += run.cpu / 3;
    std::printf(
        "CPU seconds a stretch of the demo costs to capture at 60 fps into .mp4, one render "
        "thread, %d captures at once, less the start-up (one frame: %.2f s at %s, %.2f s "
        "at %s); %.0f minutes, %s\n\n",
        atOnce, startUp[0], sizes[0].name, startUp[1], sizes[1].name, (secondsNow() - start) / 60,
        localDateNow().c_str());
    std::printf("| stretch | %s | %s | not growing with pixels | per megapixel |\n", sizes[0].name,
                sizes[1].name);
    std::printf("|---|---:|---:|---:|---:|\n");
    std::vector<double> cost[2];
    for (int size = 0; size < 2; ++size)
        for (const StretchRun& run : runs)
            if (run.stretch >= 0 && run.size == size) {
                cost[size].resize(
                    std::size_t(std::max<int>(int(cost[size].size()), run.stretch + 1)));
                // Noise can put a very cheap stretch below the average start-up, so the cost stops
                // at 0.
                cost[size][std::size_t(run.stretch)] = std::max(0.0, run.cpu - startUp[size]);
            }
    for (std::size_t s = 0; s < cost[0].size(); ++s) {
        // A straight line through the two sizes. With 10 s at 1280x720 and 50 s at 3840x2160, 40 s
        // over 7.3728 more megapixels is 5.425 s per megapixel; the smaller frame's 0.9216
        // megapixels take 5 s of its 10, leaving 5 s fixed. The fixed part comes out negative when
        // the larger size costs more than nine times the smaller.
        const double perPixel = (cost[1][s] - cost[0][s]) / (sizes[1].pixels - sizes[0].pixels);
        const double fixedPart = cost[0][s] - perPixel * sizes[0].pixels;
        std::printf("| %g–%g s | %s | %s | %s | %s |\n", double(s) * stretchSeconds,
                    std::min(track->seconds(), double(s + 1) * stretchSeconds),
                    fixed(cost[0][s], 2).c_str(), fixed(cost[1][s], 2).c_str(),
                    fixed(fixedPart, 2).c_str(), fixed(perPixel * 1e6, 3).c_str());
    }
    return 0;
}
