#include "pieces/parallelCapture.h"

#include "capture/atomicOutput.h"
#include "capture/captureProgress.h"
#include "capture/runOutcome.h"
#include "pieces/pieceJoin.h"
#include "pieces/pieceSchedule.h"
#include "process/childProcess.h"
#include "process/interruptSignals.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Prints a moment so that the worker reads back exactly the frame it was meant to start at.
std::string exactSeconds(std::int64_t frame, int fps)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(frame) / fps);
    return text;
}

std::string sizeText(const CommandLine& command)
{
    return std::to_string(command.width) + "x" + std::to_string(command.height);
}

std::vector<std::string> workerArguments(const CommandLine& command, const RunPlan& plan,
                                         const FrameRange& piece,
                                         const std::filesystem::path& piecePath)
{
    std::vector<std::string> arguments = {"/proc/self/exe",
                                          "--capture",
                                          piecePath.string(),
                                          "--from",
                                          exactSeconds(piece.first, piece.fps),
                                          "--to",
                                          exactSeconds(piece.end, piece.fps),
                                          "--fps",
                                          std::to_string(piece.fps),
                                          "--size",
                                          sizeText(command),
                                          "--no-audio",
                                          "--jobs",
                                          "1",
                                          "--worker"};
    if (command.lossless)
        arguments.push_back("--lossless");
    if (!plan.assetsDirectory.empty()) {
        arguments.push_back("--assets");
        arguments.push_back(std::filesystem::absolute(plan.assetsDirectory).string());
    }
    return arguments;
}

} // namespace

int captureInWorkers(const CommandLine& command, const RunPlan& plan,
                     const std::vector<FrameRange>& pieces, int jobs)
{
    std::string error;
    std::optional<TemporaryFolder> folder = TemporaryFolder::createBeside(command.output, error);
    if (!folder)
        return reportFailure(error);
    // Pieces keep exact 1/fps timestamps and join by stream copy: MP4, or NUT for FFV1.
    const std::string pieceExtension = command.lossless ? ".nut" : ".mp4";
    std::vector<std::filesystem::path> piecePaths;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "piece%05zu", i);
        piecePaths.push_back(folder->path() / (name + pieceExtension));
    }

    // Each worker reports its piece's frames on its standard output, from its own reader thread.
    CaptureProgress progress(std::cerr, isatty(STDERR_FILENO) != 0, command.quiet,
                             static_cast<std::uint64_t>(plan.frames.count()));
    std::mutex progressMutex;
    std::vector<std::atomic<std::uint64_t>> pieceFrames(pieces.size());
    auto reportFrames = [&](std::size_t piece, std::uint64_t done) {
        pieceFrames[piece] = done;
        std::uint64_t total = 0;
        for (const auto& frames : pieceFrames)
            total += frames;
        std::lock_guard lock(progressMutex);
        progress.update(total);
    };

    ChildOptions options;
    options.pipeStdin = false;
    options.pipeStdout = true;
    options.extraEnvironment = {"LP_NUM_THREADS=" + std::to_string(renderThreadsPerJob(jobs))};

    // Workers by process id, each with the piece it renders.
    std::map<pid_t, std::pair<std::size_t, ChildProcess>> running;
    const std::vector<std::size_t> order = handOutOrder(pieces);
    std::size_t nextPiece = 0;
    int failedStatus = 0;
    std::string failedLine;
    while (failedLine.empty() && pendingInterrupt() == 0 &&
           (nextPiece < pieces.size() || !running.empty())) {
        while (static_cast<int>(running.size()) < jobs && nextPiece < pieces.size()) {
            const std::size_t piece = order[nextPiece++];
            options.onStdoutLine = [piece, &reportFrames](const std::string& line) {
                unsigned long long done = 0;
                if (std::sscanf(line.c_str(), "frames %llu", &done) == 1)
                    reportFrames(piece, done);
            };
            std::optional<ChildProcess> worker = ChildProcess::start(
                workerArguments(command, plan, pieces[piece], piecePaths[piece]), options, error);
            if (!worker) {
                failedLine = "cannot start a worker: " + error;
                break;
            }
            const pid_t pid = worker->pid();
            running.emplace(pid, std::make_pair(piece, std::move(*worker)));
        }
        if (!failedLine.empty() || running.empty())
            break;

        // Sleeps until a worker ends or a signal comes; the one that ended is reaped below.
        std::vector<pollfd> watched = {{interruptWakeFd(), POLLIN, 0}};
        std::vector<pid_t> watchedPids = {0};
        for (const auto& [pid, worker] : running) {
            watched.push_back({static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), POLLIN, 0});
            watchedPids.push_back(pid);
        }
        const int ready = poll(watched.data(), watched.size(), -1);
        pid_t ended = 0;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (ready > 0 && ended == 0 && watched[i].revents != 0)
                ended = watchedPids[i];
            close(watched[i].fd);
        }
        const auto found = running.find(ended);
        if (found == running.end())
            continue;
        const std::size_t piece = found->second.first;
        ChildProcess& worker = found->second.second;
        const int status = worker.wait();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failedStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            failedLine = "the worker for frames " + std::to_string(pieces[piece].first) + " to " +
                         std::to_string(pieces[piece].end - 1) + " (" +
                         piecePaths[piece].filename().string() + ") failed (" +
                         describeExitStatus(status) + ")";
            if (!worker.lastErrorLine().empty())
                failedLine += ": " + worker.lastErrorLine();
        } else {
            reportFrames(piece, static_cast<std::uint64_t>(pieces[piece].count()));
        }
        running.erase(found);
    }
    // Whatever ended the loop, no worker outlives it: each is killed and reaped as it goes.
    running.clear();

    if (const int signal = pendingInterrupt(); signal != 0)
        return reportInterrupted(signal);
    if (!failedLine.empty()) {
        reportFailure(failedLine);
        return failedStatus == usageErrorExit ? usageErrorExit : 1;
    }

    progress.stage("Joining " + std::to_string(pieces.size()) + " pieces");
    std::optional<std::filesystem::path> track;
    if (!command.noAudio && plan.track)
        track = plan.trackPath;
    std::vector<Piece> joining;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        joining.push_back({piecePaths[i], pieces[i]});
    const int joined = joinPieces(joining, command.output, track);
    if (joined == 0)
        progress.finish();
    return joined;
}
