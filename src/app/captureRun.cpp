#include "app/captureRun.h"

#include "capture/atomicOutput.h"
#include "capture/captureContext.h"
#include "capture/captureCostModel.h"
#include "capture/captureProgress.h"
#include "capture/offscreenGl.h"
#include "capture/offscreenTarget.h"
#include "capture/pieceLength.h"
#include "capture/runOutcome.h"
#include "capture/sceneChapters.h"
#include "demo/demoStartUp.h"
#include "demo/displayTimeline.h"
#include "encoding/encoderArguments.h"
#include "encoding/frameWriter.h"
#include "pieces/parallelCapture.h"
#include "pieces/pieceHandOut.h"
#include "pieces/pieceJoin.h"
#include "pieces/pieceSchedule.h"
#include "pieces/piecesFolder.h"
#include "process/childProcess.h"
#include "process/interruptSignals.h"
#include "process/outputLines.h"
#include "process/programOnPath.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Draws the range into the encoder; the encoder's fate and the signals are the caller's.
// Returns false when the writer stopped (the encoder went away) or a signal came.
bool renderFrames(const CaptureSettings& settings, const FrameRange& frames,
                  DisplayTimeline& timeline, const OffscreenTarget& target, FrameWriter& writer,
                  CaptureProgress& progress)
{
    for (std::int64_t n = frames.first; n < frames.end; ++n) {
        if (pendingInterrupt() != 0)
            return false;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawDisplayFrame(timeline, displayFrameOfVideoFrame(n, frames.fps));
        std::uint8_t* pixels = writer.acquire();
        if (pixels == nullptr)
            return false;
        target.readFrame(pixels);
        writer.submit();
        const auto done = static_cast<std::uint64_t>(n - frames.first + 1);
        progress.update(done);
        if (settings.worker)
            std::cout << framesDoneLine(done) << std::endl;
    }
    return true;
}

// The encoder, reaped, failed or left frames unread. A worker whose encoder died of a signal
// (it sends none but on an interrupt) tells the capture so, which renders the piece again.
int reportEncoderFailure(const CaptureSettings& settings, const ChildProcess& encoder, int status,
                         bool written, const FrameWriter& writer)
{
    std::string line =
        describeFailure("ffmpeg", status, encoder.lastErrorLine(), encoder.killedForMemory());
    if (encoder.lastErrorLine().empty() && !written)
        line += ": writing the frames failed: " + std::string(std::strerror(writer.writeErrno()));
    reportFailure(line);
    if (settings.worker && WIFSIGNALED(status)) {
        std::cout << encoderKilledLine({WTERMSIG(status), encoder.killedForMemory()}) << std::endl;
        return encoderKilledExit;
    }
    return 1;
}

// Renders `frames` on from where the timeline stands into `output`, through an encoder of its
// own, and puts the file in place. Returns the exit code, as runCapture does.
int encodeFrames(const CaptureSettings& settings, const FrameRange& frames, AtomicOutput& output,
                 const OffscreenTarget& target, DisplayTimeline& timeline,
                 const std::string& heading)
{
    std::string error;
    EncodeSettings encode;
    encode.output = output.temporaryPath();
    encode.container = settings.container;
    encode.width = settings.width;
    encode.height = settings.height;
    encode.fps = frames.fps;
    encode.codec = settings.codec;
    encode.crf = settings.crf;
    encode.level = settings.level;
    encode.audio = capturedSoundtrack(settings, frames);
    if (settings.worker)
        encode.threads = workerEncoderThreads();
    // A piece says which frames it holds, so a join can cut the soundtrack to match.
    encode.comment = capturedComment(settings, frames);
    // A worker's piece is joined, and the join writes the chapters of the whole range.
    if (!settings.worker)
        encode.chapters = sceneChapters(frames);
    ChildOptions childOptions;
    childOptions.extraEnvironment = encoderEnvironment(encode);
    std::optional<ChildProcess> encoder =
        ChildProcess::start(encoderArguments(encode), childOptions, error);
    if (!encoder)
        return reportFailure("cannot start ffmpeg: " + error);

    CaptureProgress progress(std::cerr, isatty(STDERR_FILENO) != 0,
                             settings.quiet || settings.worker,
                             static_cast<std::uint64_t>(frames.count()));
    progress.setHeading(heading);
    FrameWriter writer(encoder->stdinFd(), settings.width, settings.height, 3, target.rowOrder());
    const bool rendered = renderFrames(settings, frames, timeline, target, writer, progress);
    // Interrupted: the encoder goes first, so a write it blocks fails at once.
    if (const int signal = pendingInterrupt(); signal != 0) {
        encoder->kill();
        writer.finish();
        return reportInterrupted(signal);
    }
    const bool written = writer.finish();
    encoder->closeStdin();
    const int status = encoder->wait();
    if (!exitedCleanly(status) || !written || !rendered)
        return reportEncoderFailure(settings, *encoder, status, written, writer);
    if (!output.commit(error))
        return reportFailure(error);
    progress.finish();
    return 0;
}

// A worker's next piece, read from the capture once the last one is in place: nothing when
// there is none left. The piece goes beside the first one, and never back before the frame the
// timeline last drew, which it could only reach by playing the demo again from its start.
std::optional<FrameRange> nextWorkerPiece(const CaptureSettings& settings, const FrameRange& last,
                                          const DisplayTimeline& timeline,
                                          std::filesystem::path& path, std::string& error)
{
    std::cout << pieceDoneLine << std::endl;
    const std::optional<std::string> line = readHandOutLine(STDIN_FILENO);
    if (!line)
        return std::nullopt;
    const std::optional<NextPiece> next = parseNextPieceLine(*line);
    if (!next || displayFrameOfVideoFrame(next->first, last.fps) + 1 < timeline.nextFrame) {
        error = "a worker cannot take the piece \"" + lineForDisplay(*line) + "\"";
        return std::nullopt;
    }
    path = settings.output.parent_path() /
           pieceFileName(next->index, settings.output.extension().string());
    return FrameRange{next->first, next->end, last.fps};
}

// The framebuffer the frames are drawn into, in `target`; else the exit code, after its line.
int makeTarget(const CaptureSettings& settings, std::optional<OffscreenTarget>& target)
{
    const int largest = largestFramebufferSide();
    if (settings.width > largest || settings.height > largest) {
        std::cerr << "kaleidor: --size " << settings.width << "x" << settings.height
                  << " is larger than this GL's largest framebuffer, " << largest << "x" << largest
                  << std::endl;
        return usageErrorExit;
    }
    if (const int samples = mostFramebufferSamples(); samples < targetSamples)
        return reportFailure("this GL's framebuffers take at most " + std::to_string(samples) +
                             (samples == 1 ? " sample" : " samples") +
                             " a pixel, and the capture draws with " +
                             std::to_string(targetSamples) +
                             " samples; Mesa's llvmpipe has them: install libgl1-mesa-dri and "
                             "capture with --gl software");
    std::string error;
    std::optional<OffscreenTarget> made =
        OffscreenTarget::create(settings.width, settings.height, error);
    if (!made) {
        if (const std::optional<std::string> refusal =
                targetSizeRefusal(settings.width, settings.height)) {
            std::cerr << "kaleidor: " << *refusal << std::endl;
            return usageErrorExit;
        }
        return reportFailure(error);
    }
    target.emplace(std::move(*made));
    return 0;
}

// Needs the capture's context current, and its target, for as long as it runs.
int captureInThisProcess(const CaptureSettings& settings, const OffscreenTarget& target,
                         const std::string& heading)
{
    std::string error;
    std::optional<AtomicOutput> output = AtomicOutput::create(settings.output, error);
    if (!output)
        return reportFailure(error);

    const auto shaders = startDemoRenderer(settings.assetsDirectory);
    target.bindForDrawing();
    // Set here: a context with no window starts with a viewport of 0 x 0.
    glViewport(0, 0, settings.width, settings.height);
    updateProjection(static_cast<unsigned>(settings.width), static_cast<unsigned>(settings.height));

    // A worker lives on through the pieces it is handed, with the same context and timeline.
    DisplayTimeline timeline;
    FrameRange frames = settings.frames;
    for (;;) {
        if (const int code = encodeFrames(settings, frames, *output, target, timeline, heading);
            code != 0 || !settings.worker)
            return code;
        std::filesystem::path nextPath;
        const std::optional<FrameRange> next =
            nextWorkerPiece(settings, frames, timeline, nextPath, error);
        if (const int signal = pendingInterrupt(); signal != 0)
            return reportInterrupted(signal);
        if (!next)
            return error.empty() ? 0 : reportFailure(error);
        frames = *next;
        output = AtomicOutput::create(nextPath, error);
        if (!output)
            return reportFailure(error);
    }
}

} // namespace

int runCapture(const CaptureSettings& settings)
{
    installCaptureSignalHandling();
    if (const auto missing = missingFfmpegProgram({"ffmpeg"}))
        return reportFailure(*missing);
    // A capture of this output killed on this host left its pieces behind.
    if (!settings.worker)
        reportStalePiecesFoldersRemoved(settings.output);
    // No more workers than pieces: a range of one piece is captured here, with every core.
    const int asked = settings.jobs.value_or(settings.worker ? 1 : defaultCaptureJobs());
    const std::vector<FrameRange> pieces =
        cutIntoPieces(CaptureCosts(settings.frames, settings.width, settings.height), asked,
                      fewestPieceFrames(settings.level, settings.frames.fps));
    const int jobs = std::min(asked, static_cast<int>(pieces.size()));

    // Made here even when workers render, so a machine that cannot render says so once, before
    // any work, and the progress can say what renders.
    std::string error;
    std::unique_ptr<CaptureContext> context = CaptureContext::open(settings.softwareGl, error);
    if (!context)
        return reportFailure(error);
    std::optional<OffscreenTarget> target;
    if (const int failed = makeTarget(settings, target); failed != 0)
        return failed;
    if (settings.memoryShort)
        return reportFailure(*settings.memoryShort);
    const std::string heading = "Rendering on " + context->description();
    if (jobs > 1) {
        target.reset();
        context.reset();
        return captureInWorkers(settings, pieces, jobs, heading);
    }
    return captureInThisProcess(settings, *target, heading);
}
