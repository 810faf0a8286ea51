/*
 * Measures how the capture's speed changes with its number of jobs, and where the time of a
 * one-job capture goes. A costly ten-second stretch is captured several times per number of jobs,
 * in turn with a child process that times rendering, readback and encoding apart; then the whole
 * demo goes through both once. All figures are gathered before anything is printed on standard
 * output, and a failure returns 1 without a table. The first table compares the job counts with
 * the first of them, and the second sets the parts beside the capture at one job.
 */
#include "captureTable.h"

#include "alternatingMedian.h"
#include "benchChild.h"
#include "capture/frameRange.h"
#include "desktop/trackLength.h"
#include "pieces/pieceSchedule.h"
#include "process/childProcess.h"
#include "programCapture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Captures of the costly stretch per number of jobs, alternating; the whole demo runs once.
constexpr int repetitions = 3;
// The frame numbers handed to the parts' child are counted at this rate, and the child draws at 60
// fps, so the two must stay equal for both to cover the same stretch.
constexpr int fps = 60;
// Scenes 4 and 5: the camera close to the dense cloud, then round the cube.
constexpr double costlyFrom = 55;
// From 55 to 65 s at 60 fps this is frames 3300 to 3899, 600 in all.
constexpr double costlyTo = 65;

using Spent = CaptureSpent;

// Without `to` the capture has no end time, which is how the whole demo is run. The render threads
// are left at ProgramCapture's own default.
std::optional<Spent> captureWithProgram(const fs::path& folder, double from,
                                        std::optional<double> to, int jobs)
{
    ProgramCapture capture;
    capture.from = from;
    capture.to = to;
    capture.jobs = jobs;
    return runProgramCapture(capture, folder);
}

// The capture's parts measured apart in a child at every core (see captureCosts.h).
Results partsApart(const fs::path& folder, std::int64_t first, std::int64_t end, bool renderOnly)
{
    // The range is half-open, as the child expects it, so `end` itself is not drawn. The flag
    // works the other way round from the parameter: it is passed when `renderOnly` is false.
    Results parts =
        runChild("--capture-costs " + std::to_string(first) + " " + std::to_string(end) + " '" +
                     folder.string() + "'" + (renderOnly ? "" : " --without-render-only"),
                 usableCores());
    std::fprintf(stderr,
                 "parts of frames %lld to %lld: render %.1f s, readback %.1f s, "
                 "encode alone %.1f s\n",
                 static_cast<long long>(first), static_cast<long long>(end - 1),
                 parts["render.wall"], parts["readback.wall"], parts["encode.wall"]);
    return parts;
}

// The member pointer picks which figure is taken from each run, so wall and CPU time share this
// one helper.
double medianOf(const std::vector<Spent>& runs, double Spent::*field)
{
    std::vector<double> values;
    for (const Spent& run : runs)
        values.push_back(run.*field);
    return median(values);
}

// Keeps the order of the repetitions, which pairedMedian needs to set runs of the same repetition
// against each other.
std::vector<double> walls(const std::vector<Spent>& runs)
{
    std::vector<double> values;
    for (const Spent& run : runs)
        values.push_back(run.wall);
    return values;
}

// The same for one key of the child's results, again in the order of the repetitions, so that
// these lists pair with those of walls().
std::vector<double> numbers(const std::vector<Results>& runs, const std::string& key)
{
    std::vector<double> values;
    for (const Results& run : runs)
        values.push_back(run[key]);
    return values;
}

void printRow(const std::string& label, const std::vector<std::string>& cells)
{
    std::printf("| %s |", label.c_str());
    for (const std::string& cell : cells)
        std::printf(" %s |", cell.c_str());
    std::printf("\n");
}

} // namespace

int runAndPrintCaptureTable(const std::vector<int>& jobCounts)
{
    const std::optional<TrackLength> track = demoTrackLength();
    if (!track)
        return 1;
    const std::int64_t costlyFirst = std::int64_t(costlyFrom * fps);
    const std::int64_t costlyEnd = std::int64_t(costlyTo * fps);
    const std::int64_t wholeEnd = framesWithinTrack(*track, fps);
    const int cores = usableCores();

    const std::optional<fs::path> made = makeBenchFolder();
    if (!made)
        return 1;
    const fs::path folder = *made;
    const double benchStart = secondsNow();

    // Every number of jobs once per repetition, and the parts apart, in an order that turns
    // round each repetition, so a drift of the machine touches them all alike.
    std::map<int, std::vector<Spent>> costly;
    std::vector<Results> costlyParts;
    bool failed = false;
    for (int repetition = 0; repetition < repetitions && !failed; ++repetition) {
        std::vector<int> order = jobCounts;
        // With job counts 1, 4, 8 the order is 0 1 4 8, then 8 4 1 0, then 0 1 4 8. Since 0 marks
        // the parts, a job count of 0 from the caller would be taken for them as well.
        order.insert(order.begin(), 0); // 0: the parts apart
        if (repetition % 2 == 1)
            std::reverse(order.begin(), order.end());
        for (int jobs : order) {
            if (jobs == 0) {
                costlyParts.push_back(partsApart(folder, costlyFirst, costlyEnd, true));
                // A child whose results lack encode.wall counts as failed; the same test is made
                // for the whole demo below.
                failed = failed || costlyParts.back().numbers.count("encode.wall") == 0;
                continue;
            }
            // A failure here is only noted: the remaining entries of this repetition still run,
            // and the outer loop then stops before the next one. Failed runs are not stored, but
            // no table is printed after one either.
            const std::optional<Spent> run = captureWithProgram(folder, costlyFrom, costlyTo, jobs);
            failed = failed || !run;
            if (run)
                costly[jobs].push_back(*run);
        }
    }
    std::map<int, Spent> whole;
    for (int jobs : jobCounts) {
        if (failed)
            break;
        // One run per number of jobs, so the whole demo's rows show single values where the
        // stretch has medians.
        const std::optional<Spent> run = captureWithProgram(folder, 0, std::nullopt, jobs);
        failed = !run;
        if (run)
            whole[jobs] = *run;
    }
    // The render pass is left out here, which is why the render rows show a dash in the whole
    // demo's column.
    const Results wholeParts = failed ? Results{} : partsApart(folder, 0, wholeEnd, false);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (failed || wholeParts.numbers.count("encode.wall") == 0)
        return 1;

    const std::string date = localDateNow();
    std::printf("Date: %s; usable cores: %d; 1280 x 720, 60 fps, .mp4; %d repetitions of "
                "%g–%g s, the whole demo once; %.0f minutes\n\n",
                date.c_str(), cores, repetitions, costlyFrom, costlyTo,
                (secondsNow() - benchStart) / 60);

    const double costlyFrames = double(costlyEnd - costlyFirst);
    const double wholeFrames = double(wholeEnd);
    std::printf("| Capture, `kaleidor --capture` |");
    for (int jobs : jobCounts)
        std::printf(" --jobs %d (LP_NUM_THREADS=%d) |", jobs, renderThreadsPerJob(jobs));
    std::printf("\n|---|");
    for (size_t c = 0; c < jobCounts.size(); ++c)
        std::printf("---:|");
    std::printf("\n");
    // Makes one cell for each number of jobs in the order of `jobCounts`, the order in which the
    // header names its columns. The rows below go through it, so a cell cannot land under the
    // wrong heading.
    auto perJobs = [&](const std::function<std::string(int)>& cell) {
        std::vector<std::string> cells;
        for (int jobs : jobCounts)
            cells.push_back(cell(jobs));
        return cells;
    };
    const std::string costlyName = fixed(costlyFrom, 0) + "–" + fixed(costlyTo, 0) + " s";
    // The baseline of both speed rows, so the list of job counts must not be empty. Its own column
    // reads 1.00 in the whole demo's row.
    const int firstJobs = jobCounts.front();
    printRow(costlyName + ", " + fixed(costlyFrames, 0) + " frames: wall time",
             perJobs([&](int j) { return fixed(medianOf(costly[j], &Spent::wall), 1) + " s"; }));
    printRow(costlyName + ": video frames per second of wall time", perJobs([&](int j) {
                 return fixed(costlyFrames / medianOf(costly[j], &Spent::wall), 1);
             }));
    printRow(costlyName + ": speed against --jobs " + std::to_string(firstJobs),
             perJobs([&](int j) {
                 // Pairs the runs by repetition instead of dividing two medians, so a load that
                 // slowed one whole repetition touches both sides of its ratio.
                 return fixed(pairedMedian(walls(costly[firstJobs]), walls(costly[j])), 2) + " ×";
             }));
    printRow(costlyName + ": CPU time of all processes",
             perJobs([&](int j) { return fixed(medianOf(costly[j], &Spent::cpu), 0) + " s"; }));
    printRow("Whole demo, " + fixed(wholeFrames, 0) + " frames: wall time",
             perJobs([&](int j) { return fixed(whole[j].wall, 1) + " s"; }));
    printRow("Whole demo: video frames per second of wall time",
             perJobs([&](int j) { return fixed(wholeFrames / whole[j].wall, 1); }));
    printRow("Whole demo: speed against --jobs " + std::to_string(firstJobs), perJobs([&](int j) {
                 // The baseline's time is on top, so more than 1 means faster: 200 s against 50 s
                 // gives 4.00.
                 return fixed(whole[firstJobs].wall / whole[j].wall, 2) + " ×";
             }));
    printRow("Whole demo: wall time / the track's " + fixed(track->seconds(), 0) +
                 " s (goal ≤ 1.0)",
             perJobs([&](int j) { return fixed(whole[j].wall / track->seconds(), 2); }));
    printRow("Whole demo: CPU time of all processes",
             perJobs([&](int j) { return fixed(whole[j].cpu, 0) + " s"; }));
    // A lower bound for the wall time at this CPU cost: 1600 CPU seconds on 16 cores cannot take
    // less than 100 s.
    printRow("Whole demo: CPU time / " + std::to_string(cores) +
                 " cores (the wall time with every core busy throughout)",
             perJobs([&](int j) { return fixed(whole[j].cpu / cores, 1) + " s"; }));

    // The parts at one job, against the capture at one job of the same repetitions.
    std::printf("\n| The capture's parts in one process, LP_NUM_THREADS=%d | %s | Whole demo |\n",
                cores, costlyName.c_str());
    std::printf("|---|---:|---:|\n");
    // This table needs 1 among the job counts, as only then do costly[1] and whole[1] hold
    // measured runs.
    const std::vector<double> captureWalls = walls(costly[1]);
    const std::vector<double> renderWalls = numbers(costlyParts, "render.wall");
    const std::vector<double> readbackWalls = numbers(costlyParts, "readback.wall");
    auto costlyMedian = [&](const std::string& key) { return median(numbers(costlyParts, key)); };
    auto seconds = [](double value) { return fixed(value, 1) + " s"; };
    // Seconds to milliseconds per video frame: 12 s over 600 frames is 20.0 ms.
    auto perFrame = [](double value, double frames) {
        return fixed(value / frames * 1e3, 1) + " ms";
    };
    printRow("Render only: drawn into the offscreen target, glFinish (wall time)",
             {seconds(costlyMedian("render.wall")), "–"});
    printRow("Render only, per frame", {perFrame(costlyMedian("render.wall"), costlyFrames), "–"});
    printRow("Render + readback: resolved and read with glReadPixels (wall time)",
             {seconds(costlyMedian("readback.wall")), seconds(wholeParts["readback.wall"])});
    printRow("Render + readback, per frame", {perFrame(costlyMedian("readback.wall"), costlyFrames),
                                              perFrame(wholeParts["readback.wall"], wholeFrames)});
    printRow("Full capture at --jobs 1 (wall time)",
             {seconds(median(captureWalls)), seconds(whole[1].wall)});
    // Both passes of a pair were timed in the same child process. Three decimals, because these
    // ratios can lie close to 1 and the goal below is a matter of hundredths.
    printRow("Readback / render", {fixed(pairedMedian(readbackWalls, renderWalls), 3), "–"});
    printRow("Capture / render (goal ≤ 1.10)",
             {fixed(pairedMedian(captureWalls, renderWalls), 3), "–"});
    printRow("Capture / render + readback",
             {fixed(pairedMedian(captureWalls, readbackWalls), 3),
              fixed(whole[1].wall / wholeParts["readback.wall"], 3)});
    printRow("Render only: CPU time", {seconds(costlyMedian("render.cpu")), "–"});
    printRow("Render + readback: CPU time",
             {seconds(costlyMedian("readback.cpu")), seconds(wholeParts["readback.cpu"])});
    printRow("Full capture at --jobs 1: CPU time",
             {seconds(medianOf(costly[1], &Spent::cpu)), seconds(whole[1].cpu)});
    printRow("Encode alone: the frames kept, fed to ffmpeg with the capture's arguments (wall)",
             {seconds(costlyMedian("encode.wall")), seconds(wholeParts["encode.wall"])});
    printRow("Encode alone: CPU time",
             {seconds(costlyMedian("encode.cpu")), seconds(wholeParts["encode.cpu"])});
    printRow("Encode alone: CPU time per frame",
             {perFrame(costlyMedian("encode.cpu"), costlyFrames),
              perFrame(wholeParts["encode.cpu"], wholeFrames)});
    printRow("Encode alone as .webm (VP9): wall time",
             {seconds(costlyMedian("encodeWebm.wall")), seconds(wholeParts["encodeWebm.wall"])});
    printRow("Encode alone as .webm: CPU time",
             {seconds(costlyMedian("encodeWebm.cpu")), seconds(wholeParts["encodeWebm.cpu"])});
    // A ratio of two medians, unlike the paired ratios above. Above 1, the encoder needs more CPU
    // time than drawing and reading back the same frames.
    printRow("Encode alone as .webm: CPU time / render + readback's",
             {fixed(costlyMedian("encodeWebm.cpu") / costlyMedian("readback.cpu"), 2),
              fixed(wholeParts["encodeWebm.cpu"] / wholeParts["readback.cpu"], 2)});
    // The sum stands for a capture in which encoding starts after the last frame is drawn. Set
    // against the full capture at one job, it shows what running the two side by side is worth.
    printRow("Render + readback, then encode alone, one after the other (wall)",
             {seconds(costlyMedian("readback.wall") + costlyMedian("encode.wall")),
              seconds(wholeParts["readback.wall"] + wholeParts["encode.wall"])});
    return 0;
}
