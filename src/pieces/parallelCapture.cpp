#include "pieces/parallelCapture.h"

#include "capture/atomicOutput.h"
#include "capture/captureProgress.h"
#include "capture/runOutcome.h"
#include "capture/sceneChapters.h"
#include "encoding/soundtrackEncoder.h"
#include "pieces/pieceFormat.h"
#include "pieces/pieceHandOut.h"
#include "pieces/pieceJoin.h"
#include "pieces/pieceSchedule.h"
#include "pieces/piecesFolder.h"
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

std::string sizeText(const CaptureSettings& settings)
{
    return std::to_string(settings.width) + "x" + std::to_string(settings.height);
}

std::vector<std::string> workerArguments(const CaptureSettings& settings, const FrameRange& piece,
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
                                          sizeText(settings),
                                          "--no-audio",
                                          "--jobs",
                                          "1",
                                          "--worker"};
    arguments.insert(arguments.end(), {"--codec", codecRow(settings.codec).name});
    if (settings.crf)
        arguments.insert(arguments.end(), {"--crf", std::to_string(*settings.crf)});
    if (settings.softwareGl) {
        arguments.push_back("--gl");
        arguments.push_back("software");
    }
    if (!settings.assetsDirectory.empty()) {
        arguments.push_back("--assets");
        arguments.push_back(std::filesystem::absolute(settings.assetsDirectory).string());
    }
    return arguments;
}

std::vector<std::filesystem::path> piecePathsIn(const TemporaryFolder& folder,
                                                const CaptureSettings& settings, std::size_t count)
{
    const std::string extension = pieceExtension(settings.container, settings.codec);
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
bool startSoundtrack(const CaptureSettings& settings, const TemporaryFolder& folder,
                     SoundtrackEncoder& soundtrack)
{
    const std::optional<AudioCut> cut = capturedSoundtrack(settings, settings.frames);
    if (!cut)
        return true;
    const VideoContainer container = settings.container;
    std::string error;
    if (!soundtrack.start(*cut, container,
                          folder.path() / ("soundtrack" + soundtrackExtension(container)), error)) {
        reportFailure(error);
        return false;
    }
    return true;
}

// Joins the pieces into the output with the soundtrack encoded beside them, copying both.
int joinWorkersPieces(const CaptureSettings& settings, const std::vector<FrameRange>& pieces,
                      const std::vector<std::filesystem::path>& piecePaths,
                      const std::optional<AudioCut>& audio, CaptureProgress& progress)
{
    progress.stage("Joining " + std::to_string(pieces.size()) + " pieces");
    std::vector<Piece> joining;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        joining.push_back({piecePaths[i], pieces[i], std::nullopt});
    // A piece's file says which frames it holds, and how far the soundtrack it carries reaches.
    const int joined =
        joinPieces(joining, settings.output, audio, capturedComment(settings, settings.frames),
                   sceneChapters(settings.frames));
    if (joined == 0)
        progress.finish();
    return joined;
}

} // namespace

int captureInWorkers(const CaptureSettings& settings, const std::vector<FrameRange>& pieces,
                     int jobs, const std::string& heading)
{
    std::string error;
    std::optional<TemporaryFolder> folder = makePiecesFolder(settings.output, error);
    if (!folder)
        return reportFailure(error);
    const std::vector<std::filesystem::path> piecePaths =
        piecePathsIn(*folder, settings, pieces.size());

    CaptureProgress progress(std::cerr, isatty(STDERR_FILENO) != 0, settings.quiet,
                             static_cast<std::uint64_t>(settings.frames.count()));
    progress.setHeading(heading);

    // The soundtrack is encoded while the workers render, so the join only copies it.
    SoundtrackEncoder soundtrack;
    if (!startSoundtrack(settings, *folder, soundtrack))
        return 1;

    // The encoders of workers killed come to this process as they end, to be reaped here too.
    adoptOrphanedDescendants();
    WorkerPool pool(
        pieces, piecePaths, [&](std::uint64_t done) { progress.update(done); },
        [&](const std::string& line) { progress.retrying("kaleidor: " + line); });
    if (pool.start(jobs, workerOptions(jobs), [&](std::size_t piece) {
            return workerArguments(settings, pieces[piece], piecePaths[piece]);
        }))
        pool.run();
    pool.stop();
    // The soundtrack's encoder is waited for before the orphans are ended, which kills every
    // child left: workers quicker than the soundtrack would otherwise leave it cut short.
    std::optional<AudioCut> audio;
    std::string soundtrackError;
    if (pendingInterrupt() == 0 && pool.failure().empty() && soundtrack.started())
        audio = soundtrack.finish(soundtrackError);
    endAdoptedOrphans();

    if (const int signal = pendingInterrupt(); signal != 0)
        return reportInterrupted(signal);
    if (!pool.failure().empty()) {
        reportFailure(pool.failure());
        return pool.failedStatus() == usageErrorExit ? usageErrorExit : 1;
    }
    if (soundtrack.started() && !audio)
        return reportFailure(soundtrackError);
    return joinWorkersPieces(settings, pieces, piecePaths, audio, progress);
}
