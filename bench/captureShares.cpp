/*
 * Captures the demo with several splits of the cores into worker processes and render threads, and
 * prints how fast and how heavy each split is. The caller's shares are joined by the default and
 * the cores / 3 baseline, then sorted and freed of duplicates. Each run's figures go into a map
 * under the share's two numbers, and the tables take their medians from there. The small size, the
 * single scenes and the large size follow one another in one folder; a failed capture skips what
 * comes after it, and the folder is removed either way.
 */
#include "captureShares.h"

#include "alternatingMedian.h"
#include "capture/frameRange.h"
#include "demo/sceneTimeline.h"
#include "desktop/trackLength.h"
#include "pieces/pieceSchedule.h"
#include "programCapture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

using ShareKey = std::pair<int, int>;

// The one identity of a share: the map, the sort and the removal of duplicates all go by it. Pairs
// compare by jobs first, then by threads, which is also the order of the table's rows.
ShareKey keyOf(const CoreShare& share)
{
    return {share.jobs, share.renderThreads};
}

CoreShare defaultShare(int cores)
{
    const int jobs = captureJobsFor(cores);
    return {jobs, renderThreadsFor(cores, jobs)};
}

// Three render threads a worker, cores / 3 of them: the default the measurements here replaced.
CoreShare threeThreadShare(int cores)
{
    // On one or two cores the division gives 0, hence the floor of one worker; 16 cores give 5.
    const int jobs = std::max(1, cores / 3);
    return {jobs, renderThreadsFor(cores, jobs)};
}

std::string shareName(const CoreShare& share)
{
    return std::to_string(share.jobs) + " × " + std::to_string(share.renderThreads);
}

// One share's figures, one entry per repetition in each list. Entries at the same index come from
// the same repetition, which is what lets two shares' wall times be compared in pairs.
struct Runs
{
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> peak;
    std::vector<double> load;
    std::vector<double> workers;
};

// Every share once per repetition, in an order that turns round each repetition.
bool captureInTurn(const std::vector<CoreShare>& shares, int repetitions, const std::string& size,
                   const fs::path& folder, std::map<ShareKey, Runs>& runs)
{
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // Shares A, B, C run as A B C, then C B A, then A B C again, so a slow drift of the
        // machine does not favour one end of the list.
        std::vector<CoreShare> order = shares;
        if (repetition % 2 == 1)
            std::reverse(order.begin(), order.end());
        for (const CoreShare& share : order) {
            ProgramCapture capture;
            capture.size = size;
            capture.jobs = share.jobs;
            capture.renderThreads = share.renderThreads;
            // The first failure ends the whole round and leaves `runs` partly filled, so the
            // caller must not print from it.
            const std::optional<CaptureSpent> spent = runProgramCapture(capture, folder);
            if (!spent)
                return false;
            Runs& these = runs[keyOf(share)];
            these.wall.push_back(spent->wall);
            these.cpu.push_back(spent->cpu);
            these.peak.push_back(spent->peakBytes);
            these.load.push_back(spent->load);
            these.workers.push_back(spent->workers);
        }
    }
    return true;
}

void printShareTable(const std::vector<CoreShare>& shares, const std::map<ShareKey, Runs>& runs,
                     const CoreShare& against, const CoreShare& chosen, int cores,
                     double trackSeconds)
{
    std::printf(
        "| jobs × render threads | wall | CPU (whole tree) | cores busy | worker slots busy "
        "| against the track's %.0f s | speed against %s | peak memory (whole tree) | "
        "per core |\n",
        trackSeconds, shareName(against).c_str());
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    // `at` throws for a share that was never measured: `against` and every entry of `shares` need
    // at least one run here. The largest peak below needs one too.
    const Runs& base = runs.at(keyOf(against));
    for (const CoreShare& share : shares) {
        const Runs& these = runs.at(keyOf(share));
        const double wall = median(these.wall);
        const double cpu = median(these.cpu);
        std::string name = shareName(share);
        if (keyOf(share) == keyOf(chosen))
            name += " (default)";
        // The largest of the runs rather than their median, since a machine has to hold the worst
        // one.
        const double peak = *std::max_element(these.peak.begin(), these.peak.end());
        // Of the jobs' slots, the share that held a live worker: what idles at the start, in
        // the tail and during the join, whatever else the machine runs.
        const std::string slots =
            share.jobs > 1 ? fixed(100 * median(these.workers) / share.jobs, 0) + " %" : "–";
        // With 800 CPU seconds over 100 s of wall time on 16 cores, the cores column reads 8.0 of
        // 16 (50 %). Against a track of 80 s the same run reads 1.25.
        std::printf("| %s | %s s | %s s | %s of %d (%s %%) | %s | %s × | %s × | %s GB | %s GB |\n",
                    name.c_str(), fixed(wall, 1).c_str(), fixed(cpu, 0).c_str(),
                    fixed(cpu / wall, 1).c_str(), cores,
                    fixed(100 * cpu / (wall * cores), 0).c_str(), slots.c_str(),
                    fixed(wall / trackSeconds, 2).c_str(),
                    fixed(pairedMedian(base.wall, these.wall), 2).c_str(),
                    fixed(peak / 1e9, 1).c_str(), fixed(peak / 1e9 / cores, 2).c_str());
    }
    std::fflush(stdout);
}

// Every run weighs the same here, whichever share it belongs to; an empty map gives 0 instead of a
// division by zero.
double meanLoad(const std::map<ShareKey, Runs>& runs)
{
    double sum = 0;
    int count = 0;
    for (const auto& [key, these] : runs) {
        for (double load : these.load) {
            sum += load;
            ++count;
        }
    }
    return count == 0 ? 0 : sum / count;
}

} // namespace

// The list may hold the same share twice, for instance when cores / jobs is 1 or 2;
// runAndPrintCaptureShares removes the repeats. On two cores, cores / 3 is 0 and that group is
// skipped.
std::vector<CoreShare> sharesToMeasure(int cores)
{
    std::vector<CoreShare> shares;
    for (const int jobs : {cores / 3, cores / 2, cores, 2 * cores}) {
        if (jobs < 1)
            continue;
        for (const int threads : {1, 2, renderThreadsFor(cores, jobs)})
            shares.push_back({jobs, threads});
    }
    shares.push_back(defaultShare(cores));
    shares.push_back(threeThreadShare(cores));
    return shares;
}

int runAndPrintCaptureShares(std::vector<CoreShare> shares, int repetitions)
{
    const std::optional<TrackLength> track = demoTrackLength();
    if (!track)
        return 1;
    const int cores = usableCores();
    const CoreShare chosen = defaultShare(cores);
    const CoreShare against = threeThreadShare(cores);
    // The table looks both of these up by key, so they have to be measured even when the caller's
    // list lacks them.
    shares.push_back(chosen);
    shares.push_back(against);
    std::sort(shares.begin(), shares.end(),
              [](const CoreShare& a, const CoreShare& b) { return keyOf(a) < keyOf(b); });
    // std::unique drops equal neighbours only, so it relies on the sort above using the same key.
    shares.erase(
        std::unique(shares.begin(), shares.end(),
                    [](const CoreShare& a, const CoreShare& b) { return keyOf(a) == keyOf(b); }),
        shares.end());

    const std::optional<fs::path> made = makeBenchFolder();
    if (!made)
        return 1;
    const fs::path folder = *made;
    const double benchStart = secondsNow();

    // Each table is printed as soon as it is measured, so a late failure keeps the earlier ones.
    std::printf("Usable cores: %d; the whole demo (%.0f s) at 60 fps into .mp4, %d "
                "repetition(s), the shares in turn\n\n1280 × 720:\n\n",
                cores, track->seconds(), repetitions);
    std::map<ShareKey, Runs> small;
    bool done = captureInTurn(shares, repetitions, "1280x720", folder, small);
    if (done)
        printShareTable(shares, small, against, chosen, cores, track->seconds());

    // Each scene alone with the default share, the credits to the track's end.
    const std::array<double, creditsScene + 1> sceneBounds = {
        0, 20, 40, 48, 60, 75, track->seconds()};
    if (done)
        std::printf("\nEach scene alone at the default (%s), video frames per second of wall "
                    "time:",
                    shareName(chosen).c_str());
    for (int scene = 0; done && scene < creditsScene; ++scene) {
        ProgramCapture capture;
        // Scene index i runs from bound i to bound i + 1: index 2 covers 40 to 48 s. Its 8 s are
        // 480 frames, and 16 s of wall time would print as 30.0.
        capture.from = sceneBounds[scene];
        // The last scene is given no end time; its frame rate still counts up to the track's
        // length, the last bound.
        if (scene + 1 < creditsScene)
            capture.to = sceneBounds[scene + 1];
        capture.jobs = chosen.jobs;
        capture.renderThreads = chosen.renderThreads;
        const std::optional<CaptureSpent> spent = runProgramCapture(capture, folder);
        done = spent.has_value();
        if (spent)
            std::printf(
                "%s scene %d %s", scene == 0 ? "" : ",", scene + 1,
                fixed((sceneBounds[scene + 1] - sceneBounds[scene]) * 60 / spent->wall, 1).c_str());
        std::fflush(stdout);
    }

    std::map<ShareKey, Runs> large;
    // Once each: a 4K capture of the whole demo takes four times as long.
    done = done && captureInTurn({chosen, against}, 1, "3840x2160", folder, large);
    if (done) {
        std::printf("\n\n3840 × 2160:\n\n");
        printShareTable({against, chosen}, large, against, chosen, cores, track->seconds());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!done)
        return 1;

    const std::string date = localDateNow();
    // Each size's mean load counts for half, however many runs it has. The loads of the single
    // scenes are not part of it.
    std::printf("\nDate: %s; %.0f minutes; the one-minute load average at the captures' ends "
                "%.1f on average\n",
                date.c_str(), (secondsNow() - benchStart) / 60,
                (meanLoad(small) + meanLoad(large)) / 2);
    return 0;
}
