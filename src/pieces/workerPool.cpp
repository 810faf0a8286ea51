/*
 * Shares out pieces of a capture among a fixed set of slots, each holding at most one worker
 * process. start() fills the slots; run() then loops on one thread: sleep in poll, credit the
 * pieces reported done and hand out further ones, then reap the workers that ended. Each worker
 * also has a reader thread, which turns its output lines into frame counts, notes of a dead
 * encoder, or a slot number queued in piecesDone. An event descriptor wakes the loop for that
 * queue, and pieceOf tells both sides which piece a slot holds.
 */
#include "pieces/workerPool.h"

#include "capture/atomicOutput.h"
#include "capture/runOutcome.h"
#include "process/fullWrite.h"
#include "process/interruptSignals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// The signal that ended a worker from outside: one it died of, or SIGINT or SIGTERM, which it
// heeds by stopping and exiting with 128 + the signal. Nothing for a worker that failed itself.
std::optional<int> killingSignal(int status)
{
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    // With SIGINT as 2 and SIGTERM as 15, exit status 130 gives 2 and 143 gives 15; any other
    // status is the worker's own result.
    if (WIFEXITED(status) &&
        (WEXITSTATUS(status) == 128 + SIGINT || WEXITSTATUS(status) == 128 + SIGTERM))
        return WEXITSTATUS(status) - 128;
    return std::nullopt;
}

} // namespace

WorkerPool::WorkerPool(const std::vector<FrameRange>& pieces,
                       const std::vector<std::filesystem::path>& piecePaths, FramesDone framesDone,
                       PieceRetried pieceRetried)
    : pieces(pieces), piecePaths(piecePaths), framesDone(std::move(framesDone)),
      pieceRetried(std::move(pieceRetried)), piecesDoneFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      pieceFrames(pieces.size()), pieceDone(pieces.size(), false), pieceTries(pieces.size(), 0)
{}

WorkerPool::~WorkerPool()
{
    // The workers' reader threads write to the descriptor until they are reaped.
    stop();
    if (piecesDoneFd >= 0)
        close(piecesDoneFd);
}

bool WorkerPool::start(int jobs, ChildOptions options, const WorkerArguments& arguments)
{
    if (piecesDoneFd < 0) {
        failedLine = "cannot make an event descriptor: " + std::string(std::strerror(errno));
        return false;
    }
    // Atomics cannot be moved, so this vector is built anew rather than resized. All three slot
    // vectors get their full size before the first worker starts, because growing one later would
    // move elements that reader threads are using.
    pieceOf = std::vector<std::atomic<std::size_t>>(static_cast<std::size_t>(jobs));
    encoderKills.resize(static_cast<std::size_t>(jobs));
    workers.resize(static_cast<std::size_t>(jobs));
    workerOptions = std::move(options);
    workerOptions.pipeStdin = true;
    workerOptions.pipeStdout = true;
    workerArguments = arguments;
    // With 4 jobs and 2 pieces, slots 0 and 1 get workers and the other two stay empty. If one
    // fails to start, those before it keep running until stop() or the destructor.
    for (std::size_t slot = 0; slot < workers.size() && nextPiece < pieces.size(); ++slot)
        if (!startWorker(slot, nextPiece++))
            return false;
    return true;
}

bool WorkerPool::startWorker(std::size_t slot, std::size_t piece)
{
    // The piece is set before the process starts, since the new reader thread may look it up at
    // once. The slot's former worker must be gone by now, or its thread could still write to
    // encoderKills.
    pieceOf[slot] = piece;
    ++pieceTries[piece];
    encoderKills[slot].reset();
    // The callback runs on the worker's reader thread and looks up pieceOf for each line, because
    // the same worker moves on to other pieces.
    workerOptions.onStdoutLine = [this, slot](const std::string& line) {
        if (const std::optional<std::uint64_t> done = parseFramesDoneLine(line))
            reportFrames(pieceOf[slot], *done);
        else if (line == pieceDoneLine)
            markPieceDone(slot);
        else if (const std::optional<EncoderKill> kill = parseEncoderKilledLine(line))
            encoderKills[slot] = kill;
    };
    std::string error;
    workers[slot] = ChildProcess::start(workerArguments(piece), workerOptions, error);
    if (!workers[slot]) {
        failedLine = "cannot start a worker: " + error;
        return false;
    }
    return true;
}

void WorkerPool::run()
{
    while (failedLine.empty() && pendingInterrupt() == 0 && anyRunning()) {
        // Hand-out comes before reaping, so a worker that reported its piece and then ended has
        // that piece credited before its exit is judged.
        const std::vector<std::size_t> ended = waitForWorkers();
        handOutNextPieces();
        if (!reapEnded(ended))
            break;
    }
}

void WorkerPool::stop()
{
    // Destroying a ChildProcess kills its process group, reaps it and joins its reader thread, so
    // no callback runs after this returns.
    workers.clear();
}

bool WorkerPool::anyRunning() const
{
    return std::any_of(
        workers.begin(), workers.end(),
        [](const std::optional<ChildProcess>& worker) { return worker.has_value(); });
}

std::vector<std::size_t> WorkerPool::waitForWorkers()
{
    // The two fixed entries come first, so the worker at watched[i] is in watchedSlots[i - 2]:
    // entry 2 belongs to the first occupied slot.
    std::vector<pollfd> watched = {{interruptWakeFd(), POLLIN, 0}, {piecesDoneFd, POLLIN, 0}};
    std::vector<std::size_t> watchedSlots;
    for (std::size_t slot = 0; slot < workers.size(); ++slot) {
        if (!workers[slot])
            continue;
        // A process descriptor becomes readable when its process ends. The worker is not reaped
        // yet, so its pid cannot have passed to another process, even if it has already ended.
        watched.push_back(
            {static_cast<int>(syscall(SYS_pidfd_open, workers[slot]->pid(), 0)), POLLIN, 0});
        watchedSlots.push_back(slot);
    }
    const int ready = poll(watched.data(), watched.size(), -1);
    std::vector<std::size_t> ended;
    for (std::size_t i = 2; i < watched.size(); ++i) {
        // When a signal handler interrupts poll, ready is -1 and no worker counts as ended; run()
        // then checks for an interrupt before it waits again.
        if (ready > 0 && watched[i].revents != 0)
            ended.push_back(watchedSlots[i - 2]);
        close(watched[i].fd);
    }
    return ended;
}

void WorkerPool::handOutNextPieces()
{
    std::vector<std::size_t> done;
    {
        std::lock_guard lock(piecesDoneMutex);
        std::uint64_t count = 0;
        // Reading sets the event counter back to zero, under the lock that markPieceDone() holds,
        // so counter and queue agree. Two workers done at once leave a count of 2 and one read
        // takes both slots. With nothing queued the read fails at once, as the descriptor is
        // non-blocking.
        [[maybe_unused]] const ssize_t got = read(piecesDoneFd, &count, sizeof count);
        done = std::exchange(piecesDone, {});
    }
    for (const std::size_t slot : done) {
        if (!workers[slot])
            continue;
        const std::size_t piece = pieceOf[slot];
        pieceDone[piece] = true;
        // The piece goes to its full count here, whatever the worker's last progress line said.
        reportFrames(piece, static_cast<std::uint64_t>(pieces[piece].count()));
        if (nextPiece == pieces.size()) {
            workers[slot]->closeStdin();
            continue;
        }
        // This must come before the line is written: the worker may report frames as soon as it
        // reads it, and they would be added to the finished piece.
        pieceOf[slot] = nextPiece;
        ++pieceTries[nextPiece];
        const std::string line = nextPieceLine(nextPiece, pieces[nextPiece]);
        ++nextPiece;
        // A worker that has gone shows up as ended before its piece was done.
        std::vector<iovec> bytes = {{const_cast<char*>(line.data()), line.size()}};
        writeAll(workers[slot]->stdinFd(), bytes);
    }
}

bool WorkerPool::reapEnded(const std::vector<std::size_t>& ended)
{
    for (const std::size_t slot : ended) {
        // wait() also joins the reader thread, so what that thread wrote for this slot can be read
        // from here on.
        const int status = workers[slot]->wait();
        takeLastPieceDone(slot);
        const std::size_t piece = pieceOf[slot];
        const std::optional<PieceLoss> loss = lossOf(slot, status);
        // Tries are counted as they start: a piece killed on try 1 or 2 is started again, and one
        // killed on try 3 fails, as 3 < 3 is false. A finished piece costs nothing, so its tries
        // do not matter. After an interrupt no worker is replaced.
        if (loss && pendingInterrupt() == 0 &&
            (pieceDone[piece] || pieceTries[piece] < maxPieceTries)) {
            if (!replaceKilledWorker(slot, *loss))
                return false;
            continue;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failedExit = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            failedLine = failureOf(slot, status, loss);
            return false;
        }
        if (!pieceDone[piece]) {
            failedLine = failedPiece(piece, "ended before its piece was done");
            return false;
        }
        workers[slot].reset();
    }
    return true;
}

std::optional<WorkerPool::PieceLoss> WorkerPool::lossOf(std::size_t slot, int status) const
{
    if (const std::optional<int> signal = killingSignal(status))
        return PieceLoss{false, *signal, workers[slot]->killedForMemory()};
    // The worker says how its encoder died before it exits so.
    if (const std::optional<EncoderKill>& kill = encoderKills[slot];
        kill && WIFEXITED(status) && WEXITSTATUS(status) == encoderKilledExit)
        return PieceLoss{true, kill->signal, kill->forMemory};
    return std::nullopt;
}

std::string WorkerPool::failureOf(std::size_t slot, int status,
                                  const std::optional<PieceLoss>& loss) const
{
    // The worker must still be in its slot, since its error line and cause of death are read from
    // it.
    const std::size_t piece = pieceOf[slot];
    if (loss && loss->ofEncoder)
        return failedPiece(piece, "failed (ffmpeg " +
                                      describeKillingSignal(loss->signal, loss->forMemory) + ")");
    std::string line = failedPiece(
        piece, "failed (" + describeExitStatus(status, workers[slot]->killedForMemory()) + ")");
    if (!workers[slot]->lastErrorLine().empty())
        line += ": " + workers[slot]->lastErrorLine();
    return line;
}

void WorkerPool::takeLastPieceDone(std::size_t slot)
{
    // Its reader thread has read all it wrote by now: the worker was reaped.
    std::lock_guard lock(piecesDoneMutex);
    const auto said = std::find(piecesDone.begin(), piecesDone.end(), slot);
    if (said == piecesDone.end())
        return;
    // The entry is removed so that handOutNextPieces() cannot credit it to the next worker in this
    // slot. The event may stay readable, which costs one empty round.
    piecesDone.erase(said);
    const std::size_t piece = pieceOf[slot];
    pieceDone[piece] = true;
    reportFrames(piece, static_cast<std::uint64_t>(pieces[piece].count()));
}

bool WorkerPool::replaceKilledWorker(std::size_t slot, const PieceLoss& loss)
{
    workers[slot].reset();
    const std::size_t piece = pieceOf[slot];
    if (pieceDone[piece]) {
        // Nothing lost: a new worker takes the next piece, if there is one.
        return nextPiece == pieces.size() || startWorker(slot, nextPiece++);
    }
    removeLeftTemporaries(piecePaths[piece]);
    // Frames of the lost try are taken back, so the total can fall. This call locks framesMutex
    // itself, so it has to come before the lock below.
    reportFrames(piece, 0);
    {
        // The progress is told apart from the reader threads' updates.
        std::lock_guard lock(framesMutex);
        // Ranges exclude their end: first 100 and end 200 read as frames 100 to 199. startWorker()
        // has not counted the new try yet, hence the + 1: after the first death the line says try
        // 2 of 3.
        pieceRetried(
            std::string(loss.ofEncoder ? "the encoder (ffmpeg) of the worker" : "the worker") +
            " for frames " + std::to_string(pieces[piece].first) + " to " +
            std::to_string(pieces[piece].end - 1) + " died (" +
            (loss.forMemory ? describeKillingSignal(loss.signal, true)
                            : "signal " + std::to_string(loss.signal)) +
            "); rendering them again (try " + std::to_string(pieceTries[piece] + 1) + " of " +
            std::to_string(maxPieceTries) + ")");
    }
    return startWorker(slot, piece);
}

void WorkerPool::reportFrames(std::size_t piece, std::uint64_t done)
{
    // `done` is the piece's whole count, not an increase. With pieces at 100 and 40 the total is
    // 140, and setting the second to 0 makes it 100.
    pieceFrames[piece] = done;
    std::uint64_t total = 0;
    for (const auto& frames : pieceFrames)
        total += frames;
    std::lock_guard lock(framesMutex);
    framesDone(total);
}

void WorkerPool::markPieceDone(std::size_t worker)
{
    std::lock_guard lock(piecesDoneMutex);
    // Only the slot is queued here. pieceDone is left to the loop's thread, because a vector<bool>
    // packs neighbours into shared words that threads cannot write separately.
    piecesDone.push_back(worker);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(piecesDoneFd, &one, sizeof one);
}

std::string WorkerPool::failedPiece(std::size_t piece, const std::string& what) const
{
    return "the worker for frames " + std::to_string(pieces[piece].first) + " to " +
           std::to_string(pieces[piece].end - 1) + " (" + piecePaths[piece].filename().string() +
           ") " + what;
}
