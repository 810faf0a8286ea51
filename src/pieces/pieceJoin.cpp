/*
 * Turns finished pieces into one video. runJoin reads each piece's tag and packet count with
 * ffprobe, sorts the pieces and refuses gaps, overlaps and mixed rates, then chooses the sound and
 * passes everything to joinPieces, which writes to a temporary path and commits it last. The tag
 * is the link between capture and join: pieceComment writes it and parsePieceComment reads it
 * back, so the two must change together. Frame ranges leave out their end throughout, and only the
 * messages name the last frame itself.
 */
#include "pieces/pieceJoin.h"

#include "capture/atomicOutput.h"
#include "capture/runOutcome.h"
#include "capture/sceneChapters.h"
#include "desktop/trackLength.h"
#include "encoding/encoderArguments.h"
#include "pieces/coresAtOnce.h"
#include "pieces/pieceConcat.h"
#include "pieces/piecesFolder.h"
#include "pieces/toolRun.h"
#include "process/interruptSignals.h"
#include "process/programOnPath.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <strings.h>

namespace {

// "frame 7" or "frames 7 to 9": the frames from `first` up to `end`, not included.
std::string framesText(std::int64_t first, std::int64_t end)
{
    if (end - first == 1)
        return "frame " + std::to_string(first);
    return "frames " + std::to_string(first) + " to " + std::to_string(end - 1);
}

std::string framesAre(std::int64_t first, std::int64_t end)
{
    return framesText(first, end) + (end - first == 1 ? " is" : " are");
}

// The piece with the frames its tag names, once its video holds as many: the concat demuxer
// would join a piece cut short without a word, and the soundtrack would drift from the picture.
std::optional<Piece> readPiece(const std::filesystem::path& piece, std::string& error)
{
    // Counting packets reads the whole file but decodes nothing. The "file:" prefix and the
    // absolute path keep a name with a colon or a leading dash from being taken for a protocol or
    // an option.
    const std::optional<std::vector<std::string>> lines =
        runTool({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                 "-show_entries", "stream=nb_read_packets:format_tags=comment", "-of",
                 "default=noprint_wrappers=1", "file:" + std::filesystem::absolute(piece).string()},
                error);
    if (!lines)
        return std::nullopt;
    std::optional<PieceTag> tag;
    std::optional<long long> held;
    for (const std::string& line : *lines) {
        long long packets = 0;
        int used = 0;
        // Matroska and WebM keep their tags' names in capitals: TAG:COMMENT=.
        if (strncasecmp(line.c_str(), "TAG:comment=", 12) == 0)
            tag = parsePieceComment(line.substr(line.find('=') + 1));
        else if (std::sscanf(line.c_str(), "nb_read_packets=%lld%n", &packets, &used) == 1 &&
                 static_cast<std::size_t>(used) == line.size())
            held = packets;
    }
    if (!tag) {
        error = piece.string() + " is not a piece written by kaleidor --capture --no-audio";
        return std::nullopt;
    }
    const FrameRange& frames = tag->frames;
    // A count that ffprobe did not give is taken as 0, which cannot match, since parsePieceComment
    // lets no empty range through. A piece tagged 0 to 120 with 119 packets is refused here.
    if (held.value_or(0) != frames.count()) {
        error = "the piece " + piece.string() + " holds " + std::to_string(held.value_or(0)) +
                " frames where its tag says " + std::to_string(frames.count()) + " (" +
                framesText(frames.first, frames.end) + "): it is cut short or damaged";
        return std::nullopt;
    }
    return Piece{piece, frames, tag->soundtrackEnd};
}

// Every piece read as readPiece does, a core's worth at a time: ffprobe counts a piece's
// frames by reading all of it, and a farm's join reads dozens. On failure, the line of the
// first piece named that failed.
std::optional<std::vector<Piece>> readPieces(const std::vector<std::filesystem::path>& paths,
                                             std::string& error)
{
    return resultsOnCores<Piece>(
        paths.size(),
        [&](std::size_t i, std::string& failure) { return readPiece(paths[i], failure); }, error);
}

} // namespace

// Frames 0 to 119 at 60 fps, with sound up to frame 600, give "kaleidor frames 0 to 120 at 60 fps
// and the soundtrack to frame 600". Files already written carry this text, so a change of wording
// makes them unreadable to parsePieceComment.
std::string pieceComment(const PieceTag& tag)
{
    const FrameRange& frames = tag.frames;
    std::string comment = "kaleidor frames " + std::to_string(frames.first) + " to " +
                          std::to_string(frames.end) + " at " + std::to_string(frames.fps) + " fps";
    if (tag.soundtrackEnd)
        comment += " and the soundtrack to frame " + std::to_string(*tag.soundtrackEnd);
    return comment;
}

std::optional<PieceTag> parsePieceComment(const std::string& comment)
{
    long long first = 0;
    long long end = 0;
    int fps = 0;
    int used = 0;
    if (std::sscanf(comment.c_str(), "kaleidor frames %lld to %lld at %d fps%n", &first, &end, &fps,
                    &used) != 3)
        return std::nullopt;
    if (first < 0 || end <= first || fps <= 0)
        return std::nullopt;
    PieceTag tag{{first, end, fps}, std::nullopt};
    // What follows "fps" must be either nothing or the whole soundtrack clause; anything else
    // makes the comment no tag at all.
    const std::string rest = comment.substr(static_cast<std::size_t>(used));
    if (rest.empty())
        return tag;
    long long soundtrackEnd = 0;
    // Here `used` counts from the start of `rest`, not of the comment. The soundtrack must reach
    // at least the end of the piece that carries it.
    if (std::sscanf(rest.c_str(), " and the soundtrack to frame %lld%n", &soundtrackEnd, &used) !=
            1 ||
        static_cast<std::size_t>(used) != rest.size() || soundtrackEnd < end)
        return std::nullopt;
    tag.soundtrackEnd = soundtrackEnd;
    return tag;
}

std::optional<AudioCut> soundtrackCut(const std::optional<std::filesystem::path>& track,
                                      const FrameRange& frames)
{
    if (!track)
        return std::nullopt;
    return AudioCut{std::filesystem::absolute(*track), frames.startSeconds(),
                    frames.durationSeconds()};
}

std::optional<AudioCut> capturedSoundtrack(const CaptureSettings& settings,
                                           const FrameRange& frames)
{
    // When soundtrackFrames is set, the cut spans that range instead of the piece's own frames, so
    // the piece holds more sound than picture. capturedComment records the same end in the tag.
    return soundtrackCut(settings.soundtrack, settings.soundtrackFrames.value_or(frames));
}

std::string capturedComment(const CaptureSettings& settings, const FrameRange& frames)
{
    if (!settings.piece)
        return "";
    // Whole-range frames come only with a track.
    PieceTag tag{frames, std::nullopt};
    if (settings.soundtrackFrames)
        tag.soundtrackEnd = settings.soundtrackFrames->end;
    return pieceComment(tag);
}

// Needs at least one piece, already in order, because the first and the last give the range.
std::optional<AudioCut> carriedSoundtrack(const std::vector<Piece>& pieces,
                                          const std::filesystem::path& output)
{
    const Piece& first = pieces.front();
    // An empty soundtrackEnd equals no number, so this also turns away a first piece without
    // sound. Sound up to frame 600 does not serve pieces that end at 480.
    if (first.soundtrackEnd != pieces.back().frames.end)
        return std::nullopt;
    // Each container's pieces carry the sound it takes; Matroska takes any.
    const std::optional<VideoContainer> carrier = containerForPath(first.file);
    const std::optional<VideoContainer> target = containerForPath(output);
    if (!carrier || !target)
        return std::nullopt;
    const ContainerRow& into = containerRow(*target);
    if (!into.takesAnySound &&
        std::string(containerRow(*carrier).soundCodec) != std::string(into.soundCodec))
        return std::nullopt;
    const FrameRange frames{first.frames.first, pieces.back().frames.end, first.frames.fps};
    // The cut starts at 0.0 and not at the frames' own time, because the sound in the first
    // piece's file begins with that piece. For frames 1200 to 2400 at 60 fps it is 20 seconds from
    // 0.0. The final true marks it as sound to copy.
    return AudioCut{std::filesystem::absolute(first.file), 0.0, frames.durationSeconds(), true};
}

int joinPieces(const std::vector<Piece>& pieces, const std::filesystem::path& output,
               const std::optional<AudioCut>& audio, const std::string& comment,
               const std::vector<Chapter>& chapters)
{
    std::string error;
    const std::optional<VideoContainer> container = containerForPath(output);
    if (!container)
        return reportFailure("cannot tell the video format of " + output.string());
    if (pieces.empty())
        return reportFailure("there are no pieces to join");
    // The folder object has to live until the join is over, as concatenatePieces works inside it.
    std::optional<TemporaryFolder> folder = makePiecesFolder(output, error);
    if (!folder)
        return reportFailure(error);
    std::optional<AtomicOutput> joined = AtomicOutput::create(output, error);
    if (!joined)
        return reportFailure(error);
    const bool done = concatenatePieces(pieces, folder->path(), joined->temporaryPath(), *container,
                                        audio, comment, chapters, error);
    // The signal is looked at before the result: an interrupt can make the join fail as well, and
    // should be reported as an interrupt. It also keeps a join that finished just then from being
    // committed over the output.
    if (const int signal = pendingInterrupt(); signal != 0)
        return reportInterrupted(signal);
    if (!done)
        return reportFailure(error);
    if (!joined->commit(error))
        return reportFailure(error);
    return 0;
}

std::string orderPieces(std::vector<Piece>& pieces)
{
    // Stable, so pieces with the same first frame stay in the order they were named, and so does
    // the message about them.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.frames.first < b.frames.first;
    });
    // Each piece against the one reaching furthest so far, so a piece inside another shows too.
    const Piece* reaching = nullptr;
    for (const Piece& piece : pieces) {
        if (reaching == nullptr) {
            reaching = &piece;
            continue;
        }
        if (piece.frames.fps != reaching->frames.fps)
            return "the piece " + piece.file.string() + " holds frames at " +
                   std::to_string(piece.frames.fps) + " fps, but " + reaching->file.string() +
                   " at " + std::to_string(reaching->frames.fps) + " fps";
        // With pieces 0 to 120 and 130 to 240 the message says that frames 120 to 129 are missing;
        // with 0 to 120 and 100 to 240, that frames 100 to 119 are in both.
        if (piece.frames.first > reaching->frames.end)
            return framesAre(reaching->frames.end, piece.frames.first) + " missing between " +
                   reaching->file.string() + " and " + piece.file.string();
        if (piece.frames.first < reaching->frames.end)
            return framesAre(piece.frames.first, std::min(piece.frames.end, reaching->frames.end)) +
                   " in both " + reaching->file.string() + " and " + piece.file.string();
        // Only a piece that starts exactly where the last one ended gets here, so it now reaches
        // furthest. The pointer stays valid because the loop leaves the vector as it is.
        reaching = &piece;
    }
    return "";
}

int runJoin(const JoinSettings& settings)
{
    installCaptureSignalHandling();
    if (const auto missing = missingFfmpegProgram({"ffmpeg", "ffprobe"}))
        return reportFailure(*missing);
    // A join or capture of this output killed on this host left its folder behind.
    reportStalePiecesFoldersRemoved(settings.output);
    // Checked for all the pieces before ffprobe starts on any, so a mistyped name fails at once.
    for (const std::filesystem::path& path : settings.pieces) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(path, ignored))
            return reportFailure("the piece " + path.string() + " is not a file");
    }
    std::string error;
    std::optional<std::vector<Piece>> read = readPieces(settings.pieces, error);
    // As in joinPieces, the signal goes first, so that an ffprobe stopped by it is not blamed on a
    // piece.
    if (const int signal = pendingInterrupt(); signal != 0)
        return reportInterrupted(signal);
    if (!read)
        return reportFailure(error);
    std::vector<Piece> pieces = std::move(*read);
    if (const std::string fault = orderPieces(pieces); !fault.empty())
        return reportFailure(fault);
    // Two ends are enough to describe the whole range, since orderPieces has just shown that there
    // is no gap, overlap or second rate between them.
    const FrameRange frames{pieces.front().frames.first, pieces.back().frames.end,
                            pieces.front().frames.fps};
    // Without sound the video is itself a piece, however many it was joined from: it says which
    // frames it holds, so it can be joined again.
    const std::string silentComment = pieceComment({frames, std::nullopt});
    const std::vector<Chapter> chapters = sceneChapters(frames);
    if (!settings.soundtrack)
        return joinPieces(pieces, settings.output, std::nullopt, silentComment, chapters);
    // Tried before the track is read, so a track that is unreadable here does no harm when the
    // first piece brings the sound.
    if (const std::optional<AudioCut> carried = carriedSoundtrack(pieces, settings.output))
        return joinPieces(pieces, settings.output, carried, "", chapters);
    std::string reason;
    std::optional<std::filesystem::path> track;
    if (readTrackLength(settings.soundtrack->string(), reason))
        track = settings.soundtrack;
    else
        std::cerr << "kaleidor: the soundtrack " << *settings.soundtrack << " cannot be read ("
                  << reason << "): the video will be silent" << std::endl;
    // An unreadable track leaves `track` empty, hence no cut, and the video is then tagged as a
    // silent piece.
    const std::optional<AudioCut> audio = soundtrackCut(track, frames);
    return joinPieces(pieces, settings.output, audio, audio ? "" : silentComment, chapters);
}
