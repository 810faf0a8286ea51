#include "pieces/pieceJoin.h"

#include "app/trackLength.h"
#include "capture/atomicOutput.h"
#include "capture/runOutcome.h"
#include "encoding/encoderArguments.h"
#include "process/childProcess.h"
#include "process/interruptSignals.h"
#include "process/programOnPath.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sys/wait.h>

namespace {

// Runs a tool of ffmpeg's to its end; its standard output lines, or the reason it failed.
std::optional<std::vector<std::string>> runTool(const std::vector<std::string>& arguments,
                                                std::string& error)
{
    std::mutex linesMutex;
    std::vector<std::string> lines;
    ChildOptions options;
    options.pipeStdin = false;
    options.pipeStdout = true;
    options.onStdoutLine = [&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    };
    std::optional<ChildProcess> tool = ChildProcess::start(arguments, options, error);
    if (!tool)
        return std::nullopt;
    const int status = tool->wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = arguments.front() + " failed (" + describeExitStatus(status) + ")";
        if (!tool->lastErrorLine().empty())
            error += ": " + tool->lastErrorLine();
        return std::nullopt;
    }
    return lines;
}

std::optional<FrameRange> framesOfPiece(const std::filesystem::path& piece, std::string& error)
{
    const std::optional<std::vector<std::string>> lines = runTool(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags=comment", "-of",
         "default=noprint_wrappers=1:nokey=1", "file:" + std::filesystem::absolute(piece).string()},
        error);
    if (!lines)
        return std::nullopt;
    for (const std::string& line : *lines)
        if (std::optional<FrameRange> frames = parsePieceComment(line))
            return frames;
    error = piece.string() + " is not a piece written by kaleidor --capture --no-audio";
    return std::nullopt;
}

} // namespace

std::string pieceComment(const FrameRange& frames)
{
    return "kaleidor frames " + std::to_string(frames.first) + " to " + std::to_string(frames.end) +
           " at " + std::to_string(frames.fps) + " fps";
}

std::optional<FrameRange> parsePieceComment(const std::string& comment)
{
    long long first = 0;
    long long end = 0;
    int fps = 0;
    int used = 0;
    if (std::sscanf(comment.c_str(), "kaleidor frames %lld to %lld at %d fps%n", &first, &end, &fps,
                    &used) != 3 ||
        static_cast<std::size_t>(used) != comment.size())
        return std::nullopt;
    if (first < 0 || end <= first || fps <= 0)
        return std::nullopt;
    return FrameRange{first, end, fps};
}

int joinPieces(const std::vector<Piece>& pieces, const std::filesystem::path& output,
               const std::optional<std::filesystem::path>& track)
{
    std::string error;
    const std::optional<VideoContainer> container = containerForPath(output);
    if (!container)
        return reportFailure("cannot tell the video format of " + output.string());
    if (pieces.empty())
        return reportFailure("there are no pieces to join");
    // Each piece's length is stated, not read off its last frame, which some containers lack.
    std::vector<ConcatPiece> timed;
    for (const Piece& piece : pieces)
        timed.push_back({std::filesystem::absolute(piece.file), piece.frames.durationSeconds()});
    const FrameRange frames{pieces.front().frames.first, pieces.back().frames.end,
                            pieces.front().frames.fps};
    const std::optional<std::string> list = timedConcatListText(timed, error);
    if (!list)
        return reportFailure(error);
    std::optional<TemporaryFolder> folder = TemporaryFolder::createBeside(output, error);
    if (!folder)
        return reportFailure(error);
    const std::filesystem::path listFile = folder->path() / "pieces.txt";
    {
        std::ofstream listStream(listFile, std::ios::binary);
        listStream << *list;
        if (!listStream.flush())
            return reportFailure("cannot write the list of pieces in " + folder->path().string());
    }
    std::optional<AtomicOutput> joined = AtomicOutput::create(output, error);
    if (!joined)
        return reportFailure(error);
    std::optional<AudioCut> audio;
    if (track)
        audio = AudioCut{std::filesystem::absolute(*track), frames.startSeconds(),
                         frames.durationSeconds()};
    const std::optional<std::vector<std::string>> done =
        runTool(joinArguments(listFile, joined->temporaryPath(), *container, audio), error);
    if (const int signal = pendingInterrupt(); signal != 0)
        return reportInterrupted(signal);
    if (!done)
        return reportFailure("joining the pieces failed: " + error);
    if (!joined->commit(error))
        return reportFailure(error);
    return 0;
}

int runJoin(const CommandLine& command, const RunPlan& plan)
{
    installCaptureSignalHandling();
    if (const auto missing = missingFfmpegProgram({"ffmpeg", "ffprobe"}))
        return reportFailure(*missing);
    std::vector<Piece> pieces;
    for (const std::filesystem::path& piece : command.pieces) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(piece, ignored))
            return reportFailure("the piece " + piece.string() + " is not a file");
        std::string error;
        const std::optional<FrameRange> frames = framesOfPiece(piece, error);
        if (!frames)
            return reportFailure(error);
        if (!pieces.empty() &&
            (frames->fps != pieces.back().frames.fps || frames->first != pieces.back().frames.end))
            return reportFailure(
                "the piece " + piece.string() + " holds frames " + std::to_string(frames->first) +
                " to " + std::to_string(frames->end) + " at " + std::to_string(frames->fps) +
                " fps, which do not follow the piece before it");
        pieces.push_back({piece, *frames});
    }
    std::string reason;
    std::optional<std::filesystem::path> track;
    if (readTrackLength(plan.trackPath.string(), reason))
        track = plan.trackPath;
    else
        std::cerr << "kaleidor: the soundtrack " << plan.trackPath << " cannot be read (" << reason
                  << "): the video will be silent" << std::endl;
    return joinPieces(pieces, command.output, track);
}
