/*
 * Estimates a farm's wall time from pieces timed while the plain capture they are compared with is
 * running. timeBeside gives each of three hosts a thread, waits for them all, averages the two
 * times of each piece and then runs the join with the other hosts idle. runAndPrintFarmBeside
 * works out from these times what the row's farm would take; such a farm itself is not run. The
 * threads share one failure flag, and a failed row ends the table.
 */
#include "farmBeside.h"

#include "alternatingMedian.h"
#include "farmHosts.h"
#include "pieces/pieceSchedule.h"
#include "programCapture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Times in seconds. While done is false the other fields may be unset or negative, and the row is
// not printed.
struct BesideRun
{
    double plain = 0;           // host 1's plain capture of the whole demo
    std::vector<double> pieces; // each piece's wall time, the mean of its two
    double join = 0;            // the join of the pieces, alone
    bool done = false;
};

// Here k counts from 1. The name keeps the two hosts' files apart, as in piece-3.mp4 and
// again-3.mp4.
std::string piecePath(const fs::path& folder, const std::string& name, int k)
{
    return (folder / (name + "-" + std::to_string(k) + ".mp4")).string();
}

// Renders the pieces on one host one at a time, first to last or last to first, into
// `walls`; false when one failed or another host's run did.
bool piecesInTurn(const std::string& cpus, const std::string& size, int count, bool backwards,
                  const std::string& name, const fs::path& folder, std::vector<double>& walls,
                  std::atomic<bool>& failed)
{
    // The flag is looked at between pieces, so a piece already running is finished first.
    for (int i = 0; i < count && !failed; ++i) {
        // With 6 pieces, backwards gives 6 down to 1. Piece 1 is then timed early on one host and
        // late on the other, so a steady drift in speed largely cancels in the mean.
        const int k = backwards ? count - i : i + 1;
        // Stored by piece number, not by order of running, so both hosts' lists line up.
        walls[std::size_t(k - 1)] =
            runOnHost(cpus, pieceArguments(piecePath(folder, name, k), size, k, count));
        if (walls[std::size_t(k - 1)] < 0)
            failed = true;
    }
    return !failed;
}

BesideRun timeBeside(const std::vector<std::string>& hosts, int count, const std::string& size,
                     const fs::path& folder)
{
    BesideRun run;
    // Each piece thread writes to its own list and the plain one to run.plain, so only the flag
    // has to be atomic.
    std::vector<double> forwards(std::size_t(count), 0), backwards(std::size_t(count), 0);
    std::atomic<bool> failed{false};
    std::thread plain([&] {
        run.plain =
            runOnHost(hosts[0], {"--capture", (folder / "plain.mp4").string(), "--size", size});
        if (run.plain < 0)
            failed = true;
    });
    std::thread second(
        [&] { piecesInTurn(hosts[1], size, count, false, "piece", folder, forwards, failed); });
    std::thread third(
        [&] { piecesInTurn(hosts[2], size, count, true, "again", folder, backwards, failed); });
    // Nothing the threads wrote may be read before this, and the locals they refer to must outlive
    // them.
    for (std::thread* host : {&plain, &second, &third})
        host->join();
    if (!failed) {
        for (int k = 0; k < count; ++k)
            run.pieces.push_back((forwards[std::size_t(k)] + backwards[std::size_t(k)]) / 2);
        // The join takes host 2's files in piece order; host 3's copies serve only for timing.
        std::vector<std::string> join = {"--join", (folder / "farm.mp4").string()};
        for (int k = 1; k <= count; ++k)
            join.push_back(piecePath(folder, "piece", k));
        run.join = runOnHost(hosts[0], join);
        run.done = run.join >= 0;
    }
    // Empties the folder after a failure too, so the next row starts without this one's files.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        fs::remove(entry.path(), ignored);
    std::fprintf(stderr, "%d pieces at %s beside a plain capture of %.1f s: %s (join %.1f s)\n",
                 count, size.c_str(), run.plain, pieceTimes(run.pieces).c_str(), run.join);
    return run;
}

} // namespace

int runAndPrintFarmBeside(int piecesPerHost, const std::vector<FarmRow>& rows)
{
    const std::optional<fs::path> made = makeBenchFolder();
    if (!made)
        return 1;
    const std::vector<std::string> hosts = hostCpuSets(simulatedHosts);
    const double benchStart = secondsNow();
    std::vector<double> loads;
    std::printf("Hosts of %d cores (%s | %s | %s), %d pieces a host, the whole demo into .mp4; "
                "each row's pieces timed on hosts 2 and 3 while host 1 captured it plainly\n\n",
                usableCores() / simulatedHosts, hosts[0].c_str(), hosts[1].c_str(),
                hosts[2].c_str(), piecesPerHost);
    std::printf("| size | hosts | pieces | plain capture on one host | the pieces handed out | "
                "join | farm | speed-up | all pieces in turn / plain | slowest piece / mean | "
                "each piece's wall, s |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    std::fflush(stdout);
    bool done = true;
    for (const FarmRow& row : rows) {
        // A row of 3 hosts at 2 pieces a host gets 6 pieces, unless it names its own number.
        const int count = row.pieces > 0 ? row.pieces : row.hosts * piecesPerHost;
        const BesideRun run = timeBeside(hosts, count, row.size, *made);
        loads.push_back(loadAverage());
        if (!run.done) {
            done = false;
            break;
        }
        // The farm's wall is this plus the join: 110 s of pieces and a 10 s join against a plain
        // 300 s is a speed-up of 2.50.
        const double handedOut = handedOutWall(run.pieces, row.hosts);
        // Set against the plain capture, this shows what cutting the demo up costs: 330 s in turn
        // against 300 s gives 1.10.
        const double inTurn = std::accumulate(run.pieces.begin(), run.pieces.end(), 0.0);
        std::printf("| %s | %d | %d | %s s | %s s | %s s | %s s | %s × | %s | %s | %s |\n",
                    row.size.c_str(), row.hosts, count, fixed(run.plain, 1).c_str(),
                    fixed(handedOut, 1).c_str(), fixed(run.join, 1).c_str(),
                    fixed(handedOut + run.join, 1).c_str(),
                    fixed(run.plain / (handedOut + run.join), 2).c_str(),
                    fixed(inTurn / run.plain, 2).c_str(),
                    fixed(slowestAgainstMean(run.pieces), 2).c_str(),
                    pieceTimes(run.pieces).c_str());
        std::fflush(stdout);
    }
    std::error_code ignored;
    fs::remove_all(*made, ignored);
    if (!done)
        return 1;
    std::printf("\nDate: %s; %.0f minutes; the one-minute load average at the rows' ends %.1f to "
                "%.1f\n",
                localDateNow().c_str(), (secondsNow() - benchStart) / 60,
                *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    return 0;
}
