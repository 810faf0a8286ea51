#include "pieces/pieceConcat.h"

#include "pieces/coresAtOnce.h"
#include "pieces/toolRun.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Up to this many pieces, opening them in turn costs less than a second pass over the video.
constexpr std::size_t piecesJoinedInOneGo = 16;

bool concatenateInOneGo(const std::vector<Piece>& pieces, const fs::path& listFile,
                        const fs::path& output, VideoContainer container,
                        const std::optional<AudioCut>& audio, const std::string& comment,
                        const std::vector<Chapter>& chapters, std::string& error)
{
    // Each piece's length is stated, not read off its last frame, which some containers lack.
    std::vector<ConcatPiece> timed;
    for (const Piece& piece : pieces)
        timed.push_back({fs::absolute(piece.file), piece.frames.durationSeconds()});
    const std::optional<std::string> list = timedConcatListText(timed, error);
    if (!list)
        return false;
    {
        std::ofstream listStream(listFile, std::ios::binary);
        listStream << *list;
        if (!listStream.flush()) {
            error = "cannot write the list of pieces in " + listFile.parent_path().string();
            return false;
        }
    }
    if (runTool(joinArguments(listFile, output, container, audio, comment, chapters), error))
        return true;
    error = "joining the pieces failed: " + error;
    return false;
}

// The pieces of group `g` of `groups`: consecutive, the sizes within one of each other.
std::vector<Piece> groupOf(const std::vector<Piece>& pieces, std::size_t g, std::size_t groups)
{
    const auto begin = pieces.begin() + std::ptrdiff_t(g * pieces.size() / groups);
    const auto end = pieces.begin() + std::ptrdiff_t((g + 1) * pieces.size() / groups);
    return {begin, end};
}

// Each group joined into a file of its own, a core's worth at a time; the groups as pieces,
// or nothing with the line of the first group that failed.
std::optional<std::vector<Piece>> joinGroups(const std::vector<Piece>& pieces,
                                             const fs::path& folder, std::size_t groups,
                                             VideoContainer container, std::string& error)
{
    return resultsOnCores<Piece>(
        groups,
        [&](std::size_t g, std::string& failure) -> std::optional<Piece> {
            const std::vector<Piece> group = groupOf(pieces, g, groups);
            const std::string name = "group-" + std::to_string(g);
            if (!concatenateInOneGo(group, folder / (name + ".txt"), folder / name, container,
                                    std::nullopt, "", {}, failure))
                return std::nullopt;
            const FrameRange& first = group.front().frames;
            return Piece{folder / name, {first.first, group.back().frames.end, first.fps}, {}};
        },
        error);
}

} // namespace

std::size_t concatGroupCount(std::size_t pieces, std::optional<VideoContainer> container)
{
    if (pieces <= piecesJoinedInOneGo || !container || !containerRow(*container).exactFrameTimes)
        return 1;
    return std::size_t(std::lround(std::sqrt(double(pieces))));
}

bool concatenatePieces(const std::vector<Piece>& pieces, const fs::path& folder,
                       const fs::path& output, VideoContainer container,
                       const std::optional<AudioCut>& audio, const std::string& comment,
                       const std::vector<Chapter>& chapters, std::string& error)
{
    // Groups are written in the pieces' own container, which holds their video with its time
    // base; only pieces in one of those are grouped.
    const std::optional<VideoContainer> piecesContainer = containerForPath(pieces.front().file);
    const std::size_t groups = concatGroupCount(pieces.size(), piecesContainer);
    if (groups == 1)
        return concatenateInOneGo(pieces, folder / "pieces.txt", output, container, audio, comment,
                                  chapters, error);
    const std::optional<std::vector<Piece>> joined =
        joinGroups(pieces, folder, groups, *piecesContainer, error);
    if (!joined)
        return false;
    return concatenateInOneGo(*joined, folder / "groups.txt", output, container, audio, comment,
                              chapters, error);
}
