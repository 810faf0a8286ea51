#include "pieces/parallelCapture.h"

#include "capture/atomicOutput.h"
#include "capture/captureProgress.h"
#include "capture/runOutcome.h"
#include "encoding/soundtrackEncoder.h"
#include "pieces/pieceFormat.h"
#include "pieces/pieceHandOut.h"
#include "pieces/pieceJoin.h"
#include "pieces/pieceSchedule.h"
#include "pieces/workerPool.h"
#include "process/adoptedOrphans.h"
#include "process/childProcess.h"
#include "process/interruptSignals.h"
#include "process/ownProgram.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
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

std::vector<std::filesystem::path> piecePathsIn(const TemporaryFolder& folder,
                                                const CommandLine& command, std::size_t count)
{
    const std::string extension =
        pieceExtension(*containerForPath(command.output), command.lossless);
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < count; ++i)
        paths.push_back(folder.path() / pieceFileName(i, extension));
    return paths;
}

// The workers' environment: each gets its share of the cores, unless the render threads were
// set for all.
ChildOptions workerOptions(int jobs)
{
    ChildOptions options;
    if (const char* threads = std::getenv("LP_NUM_THREADS"); threads == nullptr || *threads == 0)
        options.extraEnvironment = {"LP_NUM_THREADS=" + std::to_string(renderThreadsPerJob(jobs))};
    return options;
}

// The soundtrack of the capture, encoded while the workers render; false, with its line
// reported, when ffmpeg cannot start.
bool startSoundtrack(const CommandLine& command, const RunPlan& plan, const TemporaryFolder& folder,
                     SoundtrackEncoder& soundtrack)
{
    const std::optional<AudioCut> cut = capturedSoundtrack(command, plan, plan.frames);
    if (!cut)
        return true;
    const VideoContainer container = *containerForPath(command.output);
    std::string error;
    if (!soundtrack.start(*cut, container,
                          folder.path() / ("soundtrack" + soundtrackExtension(container)), error)) {
        reportFailure(error);
        return false;
    }
    return true;
}

// Joins the pieces into the output with the soundtrack encoded beside them, copying both.
int joinWorkersPieces(const CommandLine& command, const RunPlan& plan,
                      const std::vector<FrameRange>& pieces,
                      const std::vector<std::filesystem::path>& piecePaths,
                      SoundtrackEncoder& soundtrack, CaptureProgress& progress)
{
    progress.stage("Joining " + std::to_string(pieces.size()) + " pieces");
    std::optional<AudioCut> audio;
    if (soundtrack.started()) {
        std::string error;
        audio = soundtrack.finish(error);
        if (!audio)
            return reportFailure(error);
    }
    std::vector<Piece> joining;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        joining.push_back({piecePaths[i], pieces[i], std::nullopt});
    // A piece's file says which frames it holds, and how far the soundtrack it carries reaches.
    const int joined =
        joinPieces(joining, command.output, audio, capturedComment(command, plan, plan.frames));
    if (joined == 0)
        progress.finish();
    return joined;
}

} // namespace

int captureInWorkers(const CommandLine& command, const RunPlan& plan,
                     const std::vector<FrameRange>& pieces, int jobs, const std::string& heading)
{
    std::string error;
    std::optional<TemporaryFolder> folder = TemporaryFolder::createBeside(command.output, error);
    if (!folder)
        return reportFailure(error);
    const std::vector<std::filesystem::path> piecePaths =
        piecePathsIn(*folder, command, pieces.size());

    CaptureProgress progress(std::cerr, isatty(STDERR_FILENO) != 0, command.quiet,
                             static_cast<std::uint64_t>(plan.frames.count()));
    progress.setHeading(heading);

    // The soundtrack is encoded while the workers render, so the join only copies it.
    SoundtrackEncoder soundtrack;
    if (!startSoundtrack(command, plan, *folder, soundtrack))
        return 1;

    // The encoders of workers killed come to this process as they end, to be reaped here too.
    adoptOrphanedDescendants();
    WorkerPool pool(pieces, piecePaths, [&](std::uint64_t done) { progress.update(done); });
    if (pool.start(jobs, workerOptions(jobs), [&](std::size_t piece) {
            return workerArguments(command, plan, pieces[piece], piecePaths[piece]);
        }))
        pool.run();
    pool.stop();
    endAdoptedOrphans();

    if (const int signal = pendingInterrupt(); signal != 0)
        return reportInterrupted(signal);
    if (!pool.failure().empty()) {
        reportFailure(pool.failure());
        return pool.failedStatus() == usageErrorExit ? usageErrorExit : 1;
    }
    return joinWorkersPieces(command, plan, pieces, piecePaths, soundtrack, progress);
}
