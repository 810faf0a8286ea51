/*
 * Fits the number of capture workers to the memory at hand. sizeCaptureWorkers reads the cores,
 * the thread setting and the memory room, and chooseCaptureWorkers decides from these values
 * alone, so it can be called with made-up ones. The same thread count goes into the estimate and
 * into the text that explains it.
 */
#include "cli/captureWorkers.h"

#include "capture/workerMemoryEstimate.h"
#include "pieces/pieceSchedule.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string gigabytes(std::uint64_t bytes)
{
    // Even the largest 64-bit count, 18446744073.7 GB, takes 16 characters and fits.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

// The encoder and render threads each of `jobs` workers gets, as the capture gives them.
int threadsEach(int jobs, int cores, std::optional<int> renderThreads)
{
    if (renderThreads)
        return *renderThreads;
    return jobs == 1 ? 1 : renderThreadsFor(cores, jobs);
}

std::uint64_t memoryFor(const CaptureSettings& settings, int jobs, int cores,
                        std::optional<int> renderThreads)
{
    const int threads = threadsEach(jobs, cores, renderThreads);
    return captureCoordinatorMemory() +
           std::uint64_t(jobs) *
               captureWorkerMemory(settings.codec, settings.width, settings.height, threads);
}

std::string workerText(const CaptureSettings& settings, int jobs, int cores,
                       std::optional<int> renderThreads)
{
    const int threads = threadsEach(jobs, cores, renderThreads);
    return "a worker at " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
           " in " + codecRow(settings.codec).name + " takes about " +
           gigabytes(captureWorkerMemory(settings.codec, settings.width, settings.height, threads));
}

std::string roomText(const MemoryRoom& room)
{
    return gigabytes(room.bytes) + (room.setByCgroup
                                        ? " (its memory cgroup's limit less what the cgroup holds)"
                                        : " (the machine's available memory)");
}

} // namespace

WorkerChoice chooseCaptureWorkers(const CaptureSettings& settings, int cores,
                                  std::optional<int> renderThreads,
                                  const std::optional<MemoryRoom>& room)
{
    WorkerChoice choice;
    const int wanted = settings.jobs.value_or(captureJobsFor(cores));
    choice.jobs = wanted;
    // With no figure for the room there is nothing to compare, so the wanted number stands without
    // a line.
    if (!room)
        return choice;
    int held = 0;
    // Counts down and keeps the first number that fits. Each step estimates afresh, since a
    // worker's threads, and so its memory, can change with the number of workers. If each took 1
    // GB, 4 would need 4.25 GB with the coordinator's 0.25, and 3 would need 3.25, so a room of
    // 3.5 GB holds 3.
    for (int jobs = wanted; jobs >= 1 && held == 0; --jobs)
        if (memoryFor(settings, jobs, cores, renderThreads) <= room->bytes)
            held = jobs;
    if (held == 0) {
        choice.fits = false;
        choice.line = workerText(settings, 1, cores, renderThreads) +
                      ", more than this capture may use, " + roomText(*room) +
                      ": capture at a smaller --size";
        return choice;
    }
    if (held == wanted)
        return choice;
    // A number given by --jobs is obeyed even when it doesn't fit: choice.jobs stays at wanted and
    // only the warning is added.
    if (settings.jobs) {
        choice.line = "warning: --jobs " + std::to_string(wanted) +
                      " is more workers than the memory holds: " +
                      workerText(settings, wanted, cores, renderThreads) +
                      ", and this capture may use " + roomText(*room) + ", room for " +
                      std::to_string(held) + "; the kernel may kill workers";
        return choice;
    }
    choice.jobs = held;
    choice.line = std::to_string(held) + (held == 1 ? " worker" : " workers") +
                  ", not one per core (" + std::to_string(cores) +
                  "), as the memory holds: " + workerText(settings, held, cores, renderThreads) +
                  ", and this capture may use " + roomText(*room);
    return choice;
}

void sizeCaptureWorkers(CaptureSettings& settings, std::ostream& err)
{
    // A worker's own process was sized by the capture that started it.
    if (settings.worker)
        return;
    std::optional<int> renderThreads;
    // An empty variable counts as unset. Text that is no number reads as 0 in atoi and is raised
    // to 1.
    if (const char* threads = std::getenv("LP_NUM_THREADS"); threads != nullptr && *threads != 0)
        renderThreads = std::max(1, std::atoi(threads));
    const WorkerChoice choice =
        chooseCaptureWorkers(settings, usableCores(), renderThreads, readMemoryRoom());
    if (!choice.fits) {
        settings.memoryShort = choice.line;
        return;
    }
    // The warning about a given --jobs is printed even with --quiet. This test must come before
    // settings.jobs is filled in below, or the informing line would pass for a warning and ignore
    // --quiet.
    if (!choice.line.empty() && (settings.jobs || !settings.quiet))
        err << "kaleidor: " << choice.line << std::endl;
    settings.jobs = choice.jobs;
}
