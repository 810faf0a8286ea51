#pragma once

#include "capture/frameRange.h"
#include "pieces/pieceHandOut.h"
#include "process/childProcess.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Worker processes rendering a capture's pieces, in time order. Each starts on a piece, says on
// its standard output how many frames it has done and when its piece is in place, and is then
// handed the next piece on its standard input, or hears that none is left when that closes.
// A worker killed by a signal (a crash, or a kill from outside), or whose encoder was (the
// kernel's out-of-memory killer, most likely), loses only the piece it held: its unfinished file
// is discarded and a new worker renders the piece again from its first frame, up to
// maxPieceTries times; the frames are the same, since they depend on nothing else.
// The pool runs until every worker has ended well, one has failed for good, or a signal has
// come; however it ends, no worker outlives it.
class WorkerPool
{
public:
    static constexpr int maxPieceTries = 3;

    // The command line of the worker that starts on a piece.
    using WorkerArguments = std::function<std::vector<std::string>(std::size_t piece)>;
    // The frames done over all pieces, called from the workers' reader threads one at a time.
    using FramesDone = std::function<void(std::uint64_t total)>;
    // One line saying that a piece is rendered again, and why; called from the pool's loop.
    using PieceRetried = std::function<void(const std::string& line)>;

    WorkerPool(const std::vector<FrameRange>& pieces,
               const std::vector<std::filesystem::path>& piecePaths, FramesDone framesDone,
               PieceRetried pieceRetried);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    // Starts up to `jobs` workers, one on each of the first pieces. False, with the line in
    // failure(), when the pool cannot wait on them or a worker cannot start.
    bool start(int jobs, ChildOptions options, const WorkerArguments& arguments);

    // Hands the pieces out as the workers finish theirs until all have ended or one has failed,
    // or a signal comes.
    void run();

    // Kills and reaps every worker still running.
    void stop();

    // Empty when every worker ended well; else one line naming the piece that failed.
    const std::string& failure() const { return failedLine; }
    // The exit status of the worker that failed, or 1 when it did not exit.
    int failedStatus() const { return failedExit; }

private:
    // A piece lost to a signal: the death of its worker, or of the worker's encoder.
    struct PieceLoss
    {
        bool ofEncoder = false;
        int signal = 0;
        bool forMemory = false;
    };

    bool anyRunning() const;
    // Sleeps until a piece is done, a worker ends or a signal comes; returns the workers ended.
    std::vector<std::size_t> waitForWorkers();
    // A worker whose piece is in place takes the next one, or hears there is none left.
    void handOutNextPieces();
    // Reaps the workers that ended, starting new ones for what the killed ones held; false after
    // the first that failed for good or left its piece undone.
    bool reapEnded(const std::vector<std::size_t>& ended);
    // What a slot's worker, reaped with that status, lost to a signal; nothing when it ended well
    // or failed on its own.
    std::optional<PieceLoss> lossOf(std::size_t slot, int status) const;
    // The line of a worker that failed for good.
    std::string failureOf(std::size_t slot, int status, const std::optional<PieceLoss>& loss) const;
    // After a slot's worker ended: a piece it said was done as it went counts as done.
    void takeLastPieceDone(std::size_t slot);
    // A worker killed by a signal, or whose encoder was: a new one in its slot renders again the
    // piece it held, or takes the next piece if it held none undone. False when the new one
    // cannot start.
    bool replaceKilledWorker(std::size_t slot, const PieceLoss& loss);
    bool startWorker(std::size_t slot, std::size_t piece);
    void reportFrames(std::size_t piece, std::uint64_t done);
    void markPieceDone(std::size_t worker);
    std::string failedPiece(std::size_t piece, const std::string& what) const;

    const std::vector<FrameRange>& pieces;
    const std::vector<std::filesystem::path>& piecePaths;
    FramesDone framesDone;
    PieceRetried pieceRetried;
    ChildOptions workerOptions;
    WorkerArguments workerArguments;

    // The workers whose piece is done, as their reader threads hear it, with an event
    // descriptor that becomes readable when there are some.
    int piecesDoneFd = -1;
    std::mutex piecesDoneMutex;
    std::vector<std::size_t> piecesDone;

    std::mutex framesMutex;
    std::vector<std::atomic<std::uint64_t>> pieceFrames;
    std::vector<bool> pieceDone;
    std::vector<int> pieceTries;
    // Written by the loop between hand-outs, read by the worker's reader thread.
    std::vector<std::atomic<std::size_t>> pieceOf;
    // What a slot's worker said of its encoder's death: written by its reader thread, read once
    // the worker is reaped, which ends that thread.
    std::vector<std::optional<EncoderKill>> encoderKills;
    // Declared last: destroyed first, so no reader thread outlives what it writes to.
    std::vector<std::optional<ChildProcess>> workers;
    std::size_t nextPiece = 0;
    std::string failedLine;
    int failedExit = 0;
};
