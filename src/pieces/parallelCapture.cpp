#include "pieces/parallelCapture.h"

#include "capture/atomicOutput.h"
#include "capture/captureProgress.h"
#include "capture/runOutcome.h"
#include "pieces/pieceFormat.h"
#include "pieces/pieceHandOut.h"
#include "pieces/pieceJoin.h"
#include "pieces/pieceSchedule.h"
#include "process/adoptedOrphans.h"
#include "process/childProcess.h"
#include "process/fullWrite.h"
#include "process/interruptSignals.h"
#include "process/ownProgram.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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
    std::vector<std::string> arguments = {ownProgramPath(),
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
    if (command.softwareGl) {
        arguments.push_back("--gl");
        arguments.push_back("software");
    }
    if (!plan.assetsDirectory.empty()) {
        arguments.push_back("--assets");
        arguments.push_back(std::filesystem::absolute(plan.assetsDirectory).string());
    }
    return arguments;
}

// The workers whose piece is done, as their reader threads hear it, with a descriptor that
// becomes readable when there are some, for the loop that waits in poll().
class PiecesDone
{
public:
    PiecesDone() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PiecesDone()
    {
        if (fd >= 0)
            close(fd);
    }
    PiecesDone(const PiecesDone&) = delete;
    PiecesDone& operator=(const PiecesDone&) = delete;

    int wakeFd() const { return fd; }

    void add(std::size_t worker)
    {
        std::lock_guard lock(mutex);
        done.push_back(worker);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
    }

    std::vector<std::size_t> take()
    {
        std::lock_guard lock(mutex);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
        return std::exchange(done, {});
    }

private:
    int fd;
    std::mutex mutex;
    std::vector<std::size_t> done;
};

} // namespace

int captureInWorkers(const CommandLine& command, const RunPlan& plan,
                     const std::vector<FrameRange>& pieces, int jobs, const std::string& heading)
{
    std::string error;
    std::optional<TemporaryFolder> folder = TemporaryFolder::createBeside(command.output, error);
    if (!folder)
        return reportFailure(error);
    const std::string extension =
        pieceExtension(*containerForPath(command.output), command.lossless);
    std::vector<std::filesystem::path> piecePaths;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        piecePaths.push_back(folder->path() / pieceFileName(i, extension));

    // Each worker reports its piece's frames on its standard output, from its own reader thread.
    CaptureProgress progress(std::cerr, isatty(STDERR_FILENO) != 0, command.quiet,
                             static_cast<std::uint64_t>(plan.frames.count()));
    progress.setHeading(heading);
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

    // A reader thread hands the loop below the workers whose piece is done, and wakes it.
    PiecesDone piecesDone;
    if (piecesDone.wakeFd() < 0)
        return reportFailure("cannot make an event descriptor: " +
                             std::string(std::strerror(errno)));

    adoptOrphanedDescendants();
    ChildOptions options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    // Each worker gets its share of the cores, unless the render threads were set for all.
    if (const char* threads = std::getenv("LP_NUM_THREADS"); threads == nullptr || *threads == 0)
        options.extraEnvironment = {"LP_NUM_THREADS=" + std::to_string(renderThreadsPerJob(jobs))};

    // The workers, each on a piece: they take the pieces in time order, the next one to the
    // first that is free, so each lives on forward in time. Declared after piecesDone, whose
    // descriptor their reader threads write to until they are reaped.
    std::vector<std::atomic<std::size_t>> pieceOf(static_cast<std::size_t>(jobs));
    std::vector<bool> pieceDone(pieces.size(), false);
    std::vector<std::optional<ChildProcess>> workers(static_cast<std::size_t>(jobs));
    std::size_t nextPiece = 0;
    int failedStatus = 0;
    std::string failedLine;
    auto failedPiece = [&](std::size_t piece, const std::string& what) {
        return "the worker for frames " + std::to_string(pieces[piece].first) + " to " +
               std::to_string(pieces[piece].end - 1) + " (" +
               piecePaths[piece].filename().string() + ") " + what;
    };
    for (std::size_t slot = 0; slot < workers.size() && nextPiece < pieces.size(); ++slot) {
        const std::size_t piece = nextPiece++;
        pieceOf[slot] = piece;
        options.onStdoutLine = [slot, &pieceOf, &reportFrames,
                                &piecesDone](const std::string& line) {
            if (const std::optional<std::uint64_t> done = parseFramesDoneLine(line))
                reportFrames(pieceOf[slot], *done);
            else if (line == pieceDoneLine)
                piecesDone.add(slot);
        };
        workers[slot] = ChildProcess::start(
            workerArguments(command, plan, pieces[piece], piecePaths[piece]), options, error);
        if (!workers[slot]) {
            failedLine = "cannot start a worker: " + error;
            break;
        }
    }

    auto anyRunning = [&] {
        return std::any_of(
            workers.begin(), workers.end(),
            [](const std::optional<ChildProcess>& worker) { return worker.has_value(); });
    };
    while (failedLine.empty() && pendingInterrupt() == 0 && anyRunning()) {
        // Sleeps until a piece is done, a worker ends or a signal comes.
        std::vector<pollfd> watched = {{interruptWakeFd(), POLLIN, 0},
                                       {piecesDone.wakeFd(), POLLIN, 0}};
        std::vector<std::size_t> watchedSlots;
        for (std::size_t slot = 0; slot < workers.size(); ++slot) {
            if (!workers[slot])
                continue;
            watched.push_back(
                {static_cast<int>(syscall(SYS_pidfd_open, workers[slot]->pid(), 0)), POLLIN, 0});
            watchedSlots.push_back(slot);
        }
        const int ready = poll(watched.data(), watched.size(), -1);
        std::vector<std::size_t> ended;
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (ready > 0 && watched[i].revents != 0)
                ended.push_back(watchedSlots[i - 2]);
            close(watched[i].fd);
        }

        // A worker whose piece is in place takes the next one, or hears there is none left.
        for (const std::size_t slot : piecesDone.take()) {
            if (!workers[slot])
                continue;
            const std::size_t piece = pieceOf[slot];
            pieceDone[piece] = true;
            reportFrames(piece, static_cast<std::uint64_t>(pieces[piece].count()));
            if (nextPiece == pieces.size()) {
                workers[slot]->closeStdin();
                continue;
            }
            pieceOf[slot] = nextPiece;
            const std::string line = nextPieceLine(nextPiece, pieces[nextPiece]);
            ++nextPiece;
            // A worker that has gone shows up below as ended before its piece was done.
            std::vector<iovec> bytes = {{const_cast<char*>(line.data()), line.size()}};
            writeAll(workers[slot]->stdinFd(), bytes);
        }

        for (const std::size_t slot : ended) {
            const std::size_t piece = pieceOf[slot];
            const int status = workers[slot]->wait();
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                failedStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
                failedLine = failedPiece(piece, "failed (" + describeExitStatus(status) + ")");
                if (!workers[slot]->lastErrorLine().empty())
                    failedLine += ": " + workers[slot]->lastErrorLine();
                break;
            }
            if (!pieceDone[piece]) {
                failedLine = failedPiece(piece, "ended before its piece was done");
                break;
            }
            workers[slot].reset();
        }
    }
    // Whatever ended the loop, no worker outlives it: each is killed and reaped as it goes, and
    // the encoders of those killed come to this process as they end, to be reaped here too.
    workers.clear();
    endAdoptedOrphans();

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
