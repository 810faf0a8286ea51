/*
 * Divides the cores into hosts, runs the program on one of them and does the sums for the farm
 * tables. The core lists of hostCpuSets and the arguments of pieceArguments go into runOnHost,
 * whose wall times the last three functions work on. runOnHost waits for the program to end, so
 * hosts that work at the same time each need a calling thread.
 */
#include "farmHosts.h"

#include "alternatingMedian.h"
#include "process/childProcess.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <sched.h>

std::vector<std::string> hostCpuSets(int hosts)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    std::vector<int> cpus;
    // Only cores this process may use are shared out, so the numbers can have gaps.
    if (sched_getaffinity(0, sizeof own, &own) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &own))
                cpus.push_back(cpu);
    // Rounded down: 16 cores over 3 hosts gives 5 each and leaves one out.
    const std::size_t each = std::max<std::size_t>(1, cpus.size() / simulatedHosts);
    std::vector<std::string> sets;
    for (int host = 0; host < hosts; ++host) {
        std::string set;
        for (std::size_t i = std::size_t(host) * each;
             i < std::min(cpus.size(), std::size_t(host + 1) * each); ++i)
            set += (set.empty() ? "" : ",") + std::to_string(cpus[i]);
        sets.push_back(set);
    }
    return sets;
}

double runOnHost(const std::string& cpus, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"taskset", "-c", cpus, KALEIDOR_PROGRAM});
    arguments.insert(arguments.end(), {"--quiet", "--assets", KALEIDOR_ASSETS_DIR});
    ChildOptions options;
    options.pipeStdin = false;
    options.extraEnvironment = {"ALSOFT_DRIVERS=null"};
    std::string error;
    const double start = secondsNow();
    std::optional<ChildProcess> program = ChildProcess::start(arguments, options, error);
    if (!program) {
        std::fprintf(stderr, "cannot run %s: %s\n", KALEIDOR_PROGRAM, error.c_str());
        return -1;
    }
    const int status = program->wait();
    if (!exitedCleanly(status)) {
        // Four words went in front, so index 5 is the path after --capture or --join.
        std::fprintf(
            stderr, "%s\n",
            describeFailure("kaleidor " + arguments[5], status, program->lastErrorLine()).c_str());
        return -1;
    }
    return secondsNow() - start;
}

std::vector<std::string> pieceArguments(const std::string& path, const std::string& size, int k,
                                        int count)
{
    return {"--capture", path,      "--size",
            size,        "--piece", std::to_string(k) + "/" + std::to_string(count)};
}

double handedOutWall(const std::vector<double>& pieces, int hosts)
{
    std::vector<double> freeAt(std::size_t(std::max(1, hosts)), 0.0);
    // Each piece goes to the host that is free first: 40, 50, 30 and 10 s on 2 hosts end at 70 and
    // 60, so the wall is 70.
    for (const double wall : pieces)
        *std::min_element(freeAt.begin(), freeAt.end()) += wall;
    return *std::max_element(freeAt.begin(), freeAt.end());
}

std::string pieceTimes(const std::vector<double>& pieces)
{
    std::string text;
    for (const double wall : pieces)
        text += (text.empty() ? "" : ", ") + fixed(wall, 1);
    return text;
}

double slowestAgainstMean(const std::vector<double>& pieces)
{
    // Needs at least one piece. Times of 40, 50 and 60 s give 1.20.
    const double mean = std::accumulate(pieces.begin(), pieces.end(), 0.0) / double(pieces.size());
    return *std::max_element(pieces.begin(), pieces.end()) / mean;
}
