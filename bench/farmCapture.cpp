/*
 * Runs real farms of one or more simulated hosts and prints each against one host's plain capture.
 * farmCapture starts a thread for each host; the threads draw piece numbers from a shared counter
 * until none are left or one fails, and the join follows once they have all ended. runAndPrintFarm
 * can first print the table of pieces a host, then goes through the rows, keeping each size's
 * plain wall time in a map for the speed-ups. CPU time is the growth of one process-wide count
 * during a run, so runs must not overlap.
 */
#include "farmCapture.h"

#include "alternatingMedian.h"
#include "farmHosts.h"
#include "pieces/pieceSchedule.h"
#include "programCapture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The wall, join and CPU times stay 0 when a piece failed; done is set only after a join that
// succeeded.
struct FarmRun
{
    double wall = 0;            // from the first piece's start to the join's end
    double join = 0;            // the join alone
    double cpu = 0;             // of every piece, its workers and encoders, and the join
    std::vector<double> pieces; // each piece's wall time, by index
    bool done = false;
};

// Its wall time, or a negative one when it failed, and its CPU time in `cpu`.
double plainCapture(const std::string& cpus, const std::string& size, const fs::path& folder,
                    double& cpu)
{
    const fs::path output = folder / "plain.mp4";
    // The count covers all children so far, so the capture's own share is the difference between
    // two readings.
    const double cpuStart = childrenCpuSeconds();
    const double wall = runOnHost(cpus, {"--capture", output.string(), "--size", size});
    cpu = childrenCpuSeconds() - cpuStart;
    std::error_code ignored;
    fs::remove(output, ignored);
    std::fprintf(stderr, "plain capture %s on %s: %.1f s\n", size.c_str(), cpus.c_str(), wall);
    return wall;
}

// The pieces handed out in order, each to the first host that is free, as GNU parallel and an
// array job do; then the join, on the first host's cores.
FarmRun farmCapture(const std::vector<std::string>& hosts, int pieceCount, const std::string& size,
                    const fs::path& folder)
{
    FarmRun run;
    // Full size before the threads start: each writes only to the elements of the pieces it drew,
    // and the list never moves, so no lock is needed.
    run.pieces.assign(std::size_t(pieceCount), 0);
    std::vector<std::string> paths;
    for (int k = 1; k <= pieceCount; ++k)
        paths.push_back((folder / ("piece-" + std::to_string(k) + ".mp4")).string());
    std::atomic<int> next{1};
    std::atomic<bool> failed{false};
    const double cpuStart = childrenCpuSeconds();
    const double start = secondsNow();
    std::vector<std::thread> slots;
    // The thread has its own copy of the core list; all else is shared by reference and outlives
    // the threads, which are joined below.
    for (const std::string& cpus : hosts)
        slots.emplace_back([&, cpus] {
            // The atomic increment hands each number out once. With 3 hosts and 6 pieces the hosts
            // start on 1, 2 and 3, the first to finish takes 4, and each stops when it draws a
            // number above 6.
            for (int k = next++; k <= pieceCount && !failed; k = next++) {
                const double wall =
                    runOnHost(cpus, pieceArguments(paths[std::size_t(k - 1)], size, k, pieceCount));
                run.pieces[std::size_t(k - 1)] = wall;
                // The other hosts finish the piece they are on but start no more.
                if (wall < 0)
                    failed = true;
            }
        });
    for (std::thread& slot : slots)
        slot.join();
    if (!failed) {
        // The paths are in piece order, whatever order the pieces were finished in.
        std::vector<std::string> join = {"--join", (folder / "farm.mp4").string()};
        join.insert(join.end(), paths.begin(), paths.end());
        run.join = runOnHost(hosts.front(), join);
        // Counts the time that hosts stand idle while the last piece is being finished.
        run.wall = secondsNow() - start;
        run.cpu = childrenCpuSeconds() - cpuStart;
        run.done = run.join >= 0;
    }
    for (const std::string& path : paths)
        fs::remove(path);
    std::error_code ignored;
    fs::remove(folder / "farm.mp4", ignored);
    std::fprintf(stderr, "%zu hosts, %d pieces at %s: %.1f s (join %.1f s)\n", hosts.size(),
                 pieceCount, size.c_str(), run.wall, run.join);
    return run;
}

// How many pieces a host: fewer pay less start-up, more even out a slow host.
bool printPiecesPerHost(const std::vector<std::string>& hosts, const fs::path& folder,
                        std::vector<double>& loads)
{
    std::printf("%zu hosts at 1280 × 720, pieces a host:\n\n| pieces a host | pieces | wall | "
                "slowest piece / mean |\n|---:|---:|---:|---:|\n",
                hosts.size());
    for (const int each : {1, 2, 3}) {
        // With 3 hosts this makes 3, 6 and then 9 pieces.
        const FarmRun run = farmCapture(hosts, int(hosts.size()) * each, "1280x720", folder);
        loads.push_back(loadAverage());
        // The rows printed so far stand; the caller removes the folder.
        if (!run.done)
            return false;
        std::printf("| %d | %zu | %s s | %s |\n", each, run.pieces.size(),
                    fixed(run.wall, 1).c_str(), fixed(slowestAgainstMean(run.pieces), 2).c_str());
        std::fflush(stdout);
    }
    std::printf("\n");
    return true;
}

} // namespace

int runAndPrintFarm(int piecesPerHost, const std::vector<FarmRow>& rows, bool withPiecesPerHost)
{
    const std::optional<fs::path> made = makeBenchFolder();
    if (!made)
        return 1;
    const fs::path folder = *made;
    // The cores are split for the full number of hosts even if a row uses fewer, so a host has the
    // same size in every row.
    const std::vector<std::string> all = hostCpuSets(simulatedHosts);
    const double benchStart = secondsNow();
    std::vector<double> loads;
    std::printf(
        "Simulated hosts of %d cores each (%s), %d pieces a host, the whole demo into "
        ".mp4\n\n",
        usableCores() / simulatedHosts,
        [&] {
            std::string text;
            for (const std::string& set : all)
                text += (text.empty() ? "" : " | ") + set;
            return text;
        }()
            .c_str(),
        piecesPerHost);
    if (withPiecesPerHost && !printPiecesPerHost(all, folder, loads)) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return 1;
    }
    std::printf("| size | hosts | pieces | wall | join | speed-up against one host's plain "
                "capture | CPU | its cores busy | slowest piece / mean | each piece's wall, s "
                "|\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    std::fflush(stdout);
    // Each row is printed as soon as it is measured, so a late failure keeps the earlier ones;
    // a size's plain capture runs once, before its first farm.
    std::map<std::string, double> plain;
    // At least 1, as the busy percentages divide by it.
    const int hostCores = std::max(1, usableCores() / simulatedHosts);
    bool done = true;
    for (const FarmRow& row : rows) {
        // A row naming its pieces times them; it needs no plain capture.
        if (plain.count(row.size) == 0 && row.pieces == 0) {
            double cpu = 0;
            // Kept for later rows of the same size. A negative time is stored too, but the loop
            // then ends before it is used.
            plain[row.size] = plainCapture(all.front(), row.size, folder, cpu);
            loads.push_back(loadAverage());
            if (plain[row.size] < 0) {
                done = false;
                break;
            }
            // The busy share is CPU time over wall time times cores: 1200 s of CPU in 300 s on 5
            // cores is 80 %.
            std::printf(
                "| %s | 1, plain capture | – | %s s | – | 1.00 × | %s s | %s %% | – | – |\n",
                row.size.c_str(), fixed(plain[row.size], 1).c_str(), fixed(cpu, 0).c_str(),
                fixed(100 * cpu / (plain[row.size] * hostCores), 0).c_str());
            std::fflush(stdout);
        }
        // Keeps the range taken from the list of hosts inside it: a row asking for 0 hosts runs on
        // 1.
        const int hosts = std::clamp(row.hosts, 1, simulatedHosts);
        const FarmRun run =
            farmCapture({all.begin(), all.begin() + hosts},
                        row.pieces > 0 ? row.pieces : hosts * piecesPerHost, row.size, folder);
        loads.push_back(loadAverage());
        if (!run.done) {
            done = false;
            break;
        }
        // A row that names its pieces still shows a speed-up if an earlier row measured its size
        // plainly, and a dash otherwise. The busy share counts the cores of all the row's hosts,
        // also during the join, which runs on one of them. The temporary strings live until the
        // end of the statement, so their c_str() pointers hold for the call.
        std::printf(
            "| %s | %d | %zu | %s s | %s s | %s × | %s s | %s %% | %s | %s |\n", row.size.c_str(),
            hosts, run.pieces.size(), fixed(run.wall, 1).c_str(), fixed(run.join, 1).c_str(),
            plain.count(row.size) ? fixed(plain[row.size] / run.wall, 2).c_str() : "–",
            fixed(run.cpu, 0).c_str(),
            fixed(100 * run.cpu / (run.wall * hosts * hostCores), 0).c_str(),
            fixed(slowestAgainstMean(run.pieces), 2).c_str(), pieceTimes(run.pieces).c_str());
        std::fflush(stdout);
    }

    // Reached after a failed row as well, so the folder goes in either case.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!done)
        return 1;
    std::printf("\nDate: %s; %.0f minutes; the one-minute load average at the runs' ends %.1f on "
                "average (%.1f to %.1f)\n",
                localDateNow().c_str(), (secondsNow() - benchStart) / 60,
                std::accumulate(loads.begin(), loads.end(), 0.0) / double(loads.size()),
                *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    return 0;
}
