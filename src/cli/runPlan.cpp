/*
 * Turns a parsed command line into the settled plan of a run, or refuses it with a message and no
 * plan. One RunPlan is filled step by step, and later steps read what earlier ones stored: the
 * codec decides the level, the level decides how short a piece may be, and the track's length
 * bounds the frames. Each mode leaves once it has what it needs: a join after the codec, the demo
 * after the check of its starting moment, a capture after its frames are counted and perhaps cut
 * to one piece.
 */
#include "cli/runPlan.h"

#include "capture/captureCostModel.h"
#include "capture/pieceLength.h"
#include "demo/assetLocation.h"
#include "demo/displayTimeline.h"
#include "encoding/encoderArguments.h"

#include <sstream>

namespace {

// A stream of its own keeps the default six significant digits whatever formatting the caller's
// stream carries, so 1/60 reads "0.0166667 s".
std::string secondsText(double seconds)
{
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

// Why the range cannot be cut into that many pieces of the fewest frames each; nothing when it
// can.
std::optional<std::string> tooManyPieces(const CommandLine::Piece& piece, const RunPlan& plan,
                                         std::int64_t fewest)
{
    // Must still be the whole range, so planRun calls this before it narrows the plan's frames to
    // one piece.
    const std::int64_t frames = plan.frames.count();
    const std::int64_t most = mostPiecesOf(plan.frames, fewest);
    if (piece.count <= most)
        return std::nullopt;
    std::ostringstream line;
    line << "--piece " << piece.index << "/" << piece.count << " asks for more pieces than the "
         << frames << " frames of the capture";
    if (fewest > 1)
        line << " hold: " << most << " at most, as each piece of " << codecRow(plan.codec).name
             << " holds " << fewest << " frames at least, for its level's rate caps";
    return line.str();
}

} // namespace

// Text on the error stream does not by itself mean refusal: a capture with an unreadable
// soundtrack but a given end warns and still gets a plan.
std::optional<RunPlan> planRun(const CommandLine& command, std::ostream& err)
{
    RunPlan plan;
    // If the working directory cannot be determined, the path comes back empty, which counts as
    // holding no asset, so the choice moves on to the installed folder.
    std::error_code ignored;
    plan.assetsDirectory = chooseAssetsDirectory(
        command.assets, std::filesystem::current_path(ignored), installedAssetsDirectory());
    plan.trackPath = assetPath(plan.assetsDirectory, "velmorine.ogg");
    if (command.mode != CommandLine::Mode::demo) {
        const std::optional<VideoContainer> container = containerForPath(command.output);
        if (!container) {
            err << "kaleidor: cannot tell the video format of " << command.output
                << ": name a .mp4, .mkv, .webm or .mov file" << std::endl;
            return std::nullopt;
        }
        plan.codec = command.codec.value_or(containerRow(*container).standardCodec);
        if (command.mode == CommandLine::Mode::capture) {
            if (const auto problem = formatProblem(*container, plan.codec, command.crf,
                                                   command.width, command.height)) {
                err << "kaleidor: " << *problem << std::endl;
                return std::nullopt;
            }
            const ChosenLevel chosen =
                levelProblemOrChoice(plan.codec, command.width, command.height, command.fps);
            if (chosen.problem) {
                err << "kaleidor: " << *chosen.problem << std::endl;
                return std::nullopt;
            }
            plan.level = chosen.level;
        }
    }
    // A join's plan keeps its track, frames and level at their defaults, since the soundtrack is
    // not read for it.
    if (command.mode == CommandLine::Mode::join)
        return plan;

    std::string reason;
    plan.track = readTrackLength(plan.trackPath.string(), reason);
    const double from = command.fromSeconds.value_or(0.0);
    // A start exactly at the end is refused too, while the end of a capture may equal it. With no
    // track this check is skipped and each mode below decides for itself.
    if (plan.track && from >= plan.track->seconds()) {
        err << "kaleidor: --from " << from << " lies at or past the soundtrack's end ("
            << secondsText(plan.track->seconds()) << ")" << std::endl;
        return std::nullopt;
    }
    if (command.mode == CommandLine::Mode::demo) {
        // Without a length there is nothing to start late in; the demo itself says why.
        if (!plan.track && from > 0.0) {
            err << "kaleidor: --from needs the soundtrack's length, but " << plan.trackPath
                << " cannot be read: " << reason << std::endl;
            return std::nullopt;
        }
        return plan;
    }

    const int fps = command.fps;
    plan.frames.fps = fps;
    plan.frames.first = firstFrameAt(from, fps);
    if (plan.track) {
        plan.frames.end = framesWithinTrack(*plan.track, fps);
        if (command.toSeconds) {
            if (*command.toSeconds > plan.track->seconds()) {
                err << "kaleidor: --to " << *command.toSeconds
                    << " lies past the soundtrack's end (" << secondsText(plan.track->seconds())
                    << ")" << std::endl;
                return std::nullopt;
            }
            // The end is exclusive: from 1 s to 2 s at 60 frames a second gives first 60 and end
            // 120, so the frame at 2 s itself is left out.
            plan.frames.end = firstFrameAt(*command.toSeconds, fps);
        }
    } else if (command.toSeconds) {
        if (!command.noAudio)
            err << "kaleidor: the soundtrack " << plan.trackPath << " cannot be read (" << reason
                << "): the video will be silent" << std::endl;
        plan.frames.end = firstFrameAt(*command.toSeconds, fps);
    } else {
        err << "kaleidor: the soundtrack " << plan.trackPath << " cannot be read (" << reason
            << "), so its length is unknown: give --to to capture a silent video" << std::endl;
        return std::nullopt;
    }
    // The message shows the end rounded up to a frame, not the moment typed: 0.02 s to 0.01 s at
    // 60 gives first 2 and end 1, reported as 0.0166667 s.
    if (plan.frames.count() <= 0) {
        err << "kaleidor: the capture from " << secondsText(from) << " to "
            << secondsText(static_cast<double>(plan.frames.end) / fps) << " holds no frame at "
            << fps << " frames a second" << std::endl;
        return std::nullopt;
    }
    if (command.piece) {
        const std::int64_t fewest = fewestPieceFrames(plan.level, fps);
        if (const auto problem = tooManyPieces(*command.piece, plan, fewest)) {
            err << "kaleidor: " << *problem << std::endl;
            return std::nullopt;
        }
        // Saved before the next statement overwrites the whole range with the piece's own frames.
        if (command.soundtrackInFirstPiece && plan.track)
            plan.soundtrackFrames = plan.frames;
        plan.frames = costPiece(CaptureCosts(plan.frames, command.width, command.height),
                                command.piece->index, command.piece->count, fewest);
    }
    return plan;
}
