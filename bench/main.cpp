// Kaleidor's benchmark: what a frame, the start-up and the memory cost, each set beside the
// driver's floor or a plain alternative measured in the same run, alternating, as medians.
// Without arguments it measures at llvmpipe thread counts 1, 2 and the machine's cores (or
// at the counts given) in child processes of its own, and prints one table. With --capture it
// measures the real program's whole-demo captures at shares of the cores (jobs x render threads),
// at 1280 x 720 and 3840 x 2160; with --capture-parts, captures of the costly stretch at 1, 2,
// 4... jobs up to the cores and the default (or at 1 and the numbers of jobs given) and the
// capture's parts apart. With --contexts it sets the capture's two ways to a GL context, EGL and
// GLX, side by side.
#include "benchTable.h"
#include "captureCosts.h"
#include "captureShares.h"
#include "captureTable.h"
#include "codecQuality.h"
#include "contextCosts.h"
#include "farmBeside.h"
#include "farmCapture.h"
#include "farmOnPaper.h"
#include "frameCosts.h"
#include "levelCost.h"
#include "pieces/pieceSchedule.h"
#include "startupCost.h"
#include "stretchCosts.h"
#include "timedFfmpeg.h"
#include "workerMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The farm's rows, SIZE:HOSTS or SIZE:HOSTS:PIECES after the pieces a host; every size on 1, 2 and
// 3 hosts when none are given. A row that is not of that form is left out, with a line on standard
// error.
std::vector<FarmRow> farmRows(int argumentCount, char** arguments)
{
    std::vector<FarmRow> rows;
    for (int a = 3; a < argumentCount; ++a) {
        char size[32] = {};
        FarmRow row{"", 0};
        const int read =
            std::sscanf(arguments[a], "%31[0-9x]:%d:%d", size, &row.hosts, &row.pieces);
        if (read < 2 || row.hosts < 1 || row.pieces < 0) {
            std::fprintf(stderr, "kaleidorBench: a farm row is SIZE:HOSTS[:PIECES], not \"%s\"\n",
                         arguments[a]);
            continue;
        }
        row.size = size;
        rows.push_back(row);
    }
    if (argumentCount <= 3)
        for (const char* size : {"1280x720", "3840x2160"})
            for (const int hosts : {1, 2, 3})
                rows.push_back({size, hosts});
    return rows;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount == 2 && std::strcmp(arguments[1], "--frames") == 0)
        return runFrameCosts();
    if (argumentCount == 2 && std::strcmp(arguments[1], "--startup") == 0)
        return runStartupCost();
    if (argumentCount == 2 && std::strcmp(arguments[1], "--bare") == 0)
        return runBareProgram();
    if (argumentCount == 3 && std::strcmp(arguments[1], "--context-cost") == 0)
        return runContextCost(arguments[2]);
    if (argumentCount == 2 && std::strcmp(arguments[1], "--farm-on-paper") == 0)
        return runAndPrintFarmOnPaper();
    if (argumentCount == 2 && std::strcmp(arguments[1], "--contexts") == 0)
        return runAndPrintContextTable();
    if (argumentCount == 2 && std::strcmp(arguments[1], "--codecs") == 0)
        return runAndPrintCodecTable();
    if (argumentCount >= 2 && std::strcmp(arguments[1], "--levels") == 0)
        return runAndPrintLevelCost(argumentCount - 2, arguments + 2);
    if (argumentCount == 2 && std::strcmp(arguments[1], "--worker-memory") == 0)
        return runAndPrintWorkerMemory();
    if (argumentCount >= 4 && std::strcmp(arguments[1], "--timed-ffmpeg") == 0)
        return runTimedFfmpeg(argumentCount, arguments);
    // --farm and --farm-live [PIECES-A-HOST [SIZE:HOSTS...]]: by default every size on 1, 2 and
    // 3 hosts, the pieces timed beside a plain capture or the hosts rendering them at once.
    const int piecesPerHost = argumentCount >= 3 ? std::max(1, std::atoi(arguments[2])) : 2;
    if (argumentCount >= 2 && std::strcmp(arguments[1], "--farm") == 0)
        return runAndPrintFarmBeside(piecesPerHost, farmRows(argumentCount, arguments));
    if (argumentCount >= 2 && std::strcmp(arguments[1], "--farm-live") == 0)
        return runAndPrintFarm(piecesPerHost, farmRows(argumentCount, arguments),
                               argumentCount <= 3);
    if (argumentCount >= 2 && std::strcmp(arguments[1], "--stretch-costs") == 0)
        return runAndPrintStretchCosts(argumentCount == 3 ? std::max(1, std::atoi(arguments[2]))
                                                          : std::max(1, usableCores() / 3));
    const bool withoutRenderOnly =
        argumentCount == 6 && std::strcmp(arguments[5], "--without-render-only") == 0;
    if ((argumentCount == 5 || withoutRenderOnly) &&
        std::strcmp(arguments[1], "--capture-costs") == 0)
        return runCaptureCosts(std::stoll(arguments[2]), std::stoll(arguments[3]), arguments[4],
                               !withoutRenderOnly);

    if (argumentCount >= 2 && std::strcmp(arguments[1], "--capture") == 0) {
        // Shares written JOBSxTHREADS; without any, the set sharesToMeasure gives.
        std::vector<CoreShare> shares;
        for (int a = 2; a < argumentCount; ++a) {
            CoreShare share{};
            if (std::sscanf(arguments[a], "%dx%d", &share.jobs, &share.renderThreads) != 2 ||
                share.jobs < 1 || share.renderThreads < 1) {
                std::fprintf(stderr, "kaleidorBench: a share is JOBSxTHREADS, not \"%s\"\n",
                             arguments[a]);
                return 2;
            }
            shares.push_back(share);
        }
        if (shares.empty())
            shares = sharesToMeasure(usableCores());
        const char* repetitions = std::getenv("KALEIDOR_BENCH_REPETITIONS");
        return runAndPrintCaptureShares(shares,
                                        repetitions ? std::max(1, std::atoi(repetitions)) : 1);
    }

    if (argumentCount >= 2 && std::strcmp(arguments[1], "--capture-parts") == 0) {
        // Always with one job: the other numbers are set against it.
        std::vector<int> jobCounts = {1};
        for (int a = 2; a < argumentCount; ++a)
            jobCounts.push_back(std::stoi(arguments[a]));
        if (argumentCount == 2) {
            for (int jobs = 2; jobs <= usableCores(); jobs *= 2)
                jobCounts.push_back(jobs);
            jobCounts.push_back(defaultCaptureJobs());
        }
        std::sort(jobCounts.begin(), jobCounts.end());
        jobCounts.erase(std::unique(jobCounts.begin(), jobCounts.end()), jobCounts.end());
        return runAndPrintCaptureTable(jobCounts);
    }

    std::vector<int> threadCounts;
    for (int a = 1; a < argumentCount; ++a)
        threadCounts.push_back(std::stoi(arguments[a]));
    if (threadCounts.empty())
        threadCounts = {1, 2, int(std::thread::hardware_concurrency())};
    return runAndPrintTable(threadCounts);
}
