/*
 * Runs the real program once as a child process and measures it from outside: wall clock, CPU
 * time, peak memory of its process tree, worker count and machine load. runProgramCapture takes
 * the clock and childrenCpuSeconds before the start and again after the exit, and a
 * ProcessTreeMemory samples the tree in between. The other functions stand alone; makeBenchFolder
 * and demoTrackLength report a failure on standard error and return nothing.
 */
#include "programCapture.h"

#include "alternatingMedian.h"
#include "pieces/pieceSchedule.h"
#include "process/childProcess.h"
#include "processTreeMemory.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {} // namespace

// The kernel's running total of user and system time, which a child joins only once it has been
// waited for, so a caller takes the difference across a wait. With 2 s 500000 µs of user and 1 s
// 250000 µs of system time it gives 3 + 0.75 = 3.75.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double loadAverage()
{
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

std::optional<CaptureSpent> runProgramCapture(const ProgramCapture& capture, const fs::path& folder)
{
    const fs::path output = folder / "capture.mp4";
    std::vector<std::string> arguments = {KALEIDOR_PROGRAM,
                                          "--capture",
                                          output.string(),
                                          "--size",
                                          capture.size,
                                          "--fps",
                                          "60",
                                          "--from",
                                          std::to_string(capture.from),
                                          "--jobs",
                                          std::to_string(capture.jobs),
                                          "--quiet",
                                          "--assets",
                                          KALEIDOR_ASSETS_DIR};
    if (capture.to) {
        arguments.push_back("--to");
        arguments.push_back(std::to_string(*capture.to));
    }
    ChildOptions options;
    options.pipeStdin = false;
    options.extraEnvironment = {"ALSOFT_DRIVERS=null"};
    // One process renders with every core unless told otherwise; with more jobs the capture
    // gives each worker its share itself.
    int threads = capture.renderThreads;
    // With renderThreads 0 and 4 jobs, threads stays 0: LP_NUM_THREADS is not set here and the
    // summary line below prints 0 render threads.
    if (threads == 0 && capture.jobs == 1)
        threads = usableCores();
    if (threads > 0)
        options.extraEnvironment.push_back("LP_NUM_THREADS=" + std::to_string(threads));
    std::string error;
    CaptureSpent spent;
    const double cpuStart = childrenCpuSeconds();
    const double wallStart = secondsNow();
    std::optional<ChildProcess> program = ChildProcess::start(arguments, options, error);
    if (!program) {
        std::fprintf(stderr, "cannot run %s: %s\n", KALEIDOR_PROGRAM, error.c_str());
        return std::nullopt;
    }
    ProcessTreeMemory memory(program->pid());
    const int status = program->wait();
    // Read before the sampler is stopped, so that ending its thread does not count as capture
    // time.
    spent.wall = secondsNow() - wallStart;
    spent.peakBytes = memory.stop();
    spent.workers = memory.meanWorkers();
    // Valid only after wait(): reaping the program is what adds its CPU time to the total. Any
    // other child reaped in between would be counted too.
    spent.cpu = childrenCpuSeconds() - cpuStart;
    spent.load = loadAverage();
    std::error_code ignored;
    // Done before the status is looked at, so a failed capture leaves no partial video either; a
    // file that was never made is no error.
    fs::remove(output, ignored);
    if (!exitedCleanly(status)) {
        const std::string what = "the capture at --jobs " + std::to_string(capture.jobs);
        std::fprintf(stderr, "%s\n",
                     describeFailure(what, status, program->lastErrorLine()).c_str());
        return std::nullopt;
    }
    std::fprintf(stderr,
                 "capture %s from %g s at --jobs %d, %d render threads: %.1f s, %.0f CPU s, "
                 "peak %.2f GB, load %.1f\n",
                 capture.size.c_str(), capture.from, capture.jobs, threads, spent.wall, spent.cpu,
                 spent.peakBytes / 1e9, spent.load);
    return spent;
}

std::optional<fs::path> makeBenchFolder()
{
    std::array<char, 64> name{};
    // mkdtemp needs the six X at the very end and writes the chosen letters over them, hence a
    // writable array.
    std::snprintf(name.data(), name.size(), "%s/kaleidorBench.XXXXXX",
                  fs::temp_directory_path().c_str());
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("cannot make a temporary folder");
        return std::nullopt;
    }
    return fs::path(name.data());
}

std::optional<TrackLength> demoTrackLength()
{
    std::string reason;
    std::optional<TrackLength> track =
        readTrackLength(KALEIDOR_ASSETS_DIR "/velmorine.ogg", reason);
    if (!track)
        std::fprintf(stderr, "cannot read the soundtrack's length: %s\n", reason.c_str());
    return track;
}
