/*
 * Encodes small random pictures into piece files, joins the files and checks the result by probing
 * and decoding it: frame count, steady times, sound and, where the codec is lossless, exact
 * pixels. The first two joins run the tool command that joinArguments builds over a concat list,
 * the third calls joinPieces, and the fixture at the end runs the program with --join. The pieces
 * given to the program carry their frame range in a comment tag, whose text has a test of its own.
 */
#include "pieces/pieceJoin.h"

#include "encoding/encoderArguments.h"
#include "pieces/pieceConcat.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoTools.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace fs = std::filesystem;

namespace {

const fs::path soundtrack = fs::path(KALEIDOR_ASSETS_DIR) / "velmorine.ogg";
constexpr int width = 320, height = 180, fps = 30;

// Frames unlike each other and unlike those of another piece.
std::vector<Picture> pieceFrames(int count, unsigned seed)
{
    // The seed alone decides the pixels, so two pieces need different seeds to differ, and the
    // same seed gives the same pictures again.
    std::mt19937 random(seed);
    std::vector<Picture> frames;
    for (int f = 0; f < count; ++f) {
        // Every byte starts at 0xff, and the loop below skips the fourth byte of each pixel, so
        // the pictures stay opaque. One frame is 320 * 180 * 4 = 230400 bytes.
        Picture frame{width, height, std::string(std::size_t{width} * height * 4, '\xff')};
        for (std::size_t i = 0; i < frame.rgba.size(); ++i)
            if (i % 4 != 3)
                frame.rgba[i] = static_cast<char>(random());
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A failed encode returns from this function only: the test is marked as failed, but the caller's
// next lines still run.
void encodePiece(const fs::path& piece, VideoContainer container, VideoCodec codec,
                 const std::vector<Picture>& frames, const std::string& comment = "")
{
    const ToolRun run = encodeFrames(
        encoderArguments({piece, container, width, height, fps, codec, std::nullopt, 0, comment}),
        frames);
    ASSERT_EQ(run.status, "exit status 0") << run.lastErrorLine;
}

// Times are measured from the first packet, so a stream may start late. Packet i must lie i / 30 s
// after it, which also catches a small error in each step that adds up over the stream.
void expectSteadyFrameTimes(const fs::path& file, std::size_t frames, double tolerance)
{
    const std::vector<double> times = packetTimes(file, "v:0");
    // The count comes first, since one lost frame would shift the times after it and bury the
    // cause under many failures.
    ASSERT_EQ(times.size(), frames);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i] - times.front(), static_cast<double>(i) / fps, tolerance)
            << "frame " << i;
}

TEST(PieceJoin, Mp4PiecesJoinWithTheSoundtrackIntoOneSteadyStream)
{
    ScratchDirectory scratch;
    // Names a list must quote: a space and a single quote.
    const std::vector<fs::path> pieces = {scratch / "piece 'one'.mp4", scratch / "piece two.mp4"};
    // Seeds 0 and 1 keep the two pieces apart. Each has 30 frames, one second at 30 fps, so the
    // join should hold 60 frames.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        encodePiece(pieces[i], VideoContainer::mp4, VideoCodec::h264, pieceFrames(30, unsigned(i)));

    std::string error;
    const std::optional<std::string> list = concatListText(pieces, error);
    ASSERT_TRUE(list) << error;
    const fs::path listFile = scratch.writeFile("pieces.txt", *list);
    const fs::path joined = scratch / "joined.mp4";
    // The cut's last number is its length: 2.0 s, as long as the 60 frames at 30 fps.
    const ToolRun join = runTool(
        joinArguments(listFile, joined, VideoContainer::mp4, AudioCut{soundtrack, 5.0, 2.0}));
    ASSERT_EQ(join.status, "exit status 0") << join.lastErrorLine;

    // Steps of exactly 1/30 s: the mp4 time base of 1/15360 s holds them without rounding.
    expectSteadyFrameTimes(joined, 60, 1e-5);
    // This counts frames that were read, where the check above counted packets, so a packet that
    // gives no picture shows up here.
    EXPECT_EQ(probeStream(joined, "v:0")["nb_read_frames"], "60");
    EXPECT_EQ(streamCount(joined, "a"), 1);
    EXPECT_EQ(probeStream(joined, "a:0")["codec_name"], "aac");
    // AAC is coded in frames of 1024 samples, about 0.021 s at 48 kHz, so the sound need not end
    // exactly at 2.0 s.
    EXPECT_NEAR(streamSpan(joined, "a:0"), 2.0, 0.05);
    // Decodes the whole file and throws the output away. With -v error ffmpeg prints errors only,
    // so the empty last line checked below rules out damage that it reported but carried on after.
    // The file: prefix keeps the path from being read as a protocol.
    const ToolRun decode = runTool(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + joined.string(), "-f", "null", "-"});
    EXPECT_EQ(decode.status, "exit status 0");
    EXPECT_EQ(decode.lastErrorLine, "");
}

TEST(PieceJoin, LosslessNutPiecesJoinIntoMkvBitForBit)
{
    ScratchDirectory scratch;
    std::vector<ConcatPiece> pieces;
    std::string expected;
    for (unsigned i = 0; i < 2; ++i) {
        const std::vector<Picture> frames = pieceFrames(10, 100 + i);
        const fs::path piece = scratch / ("piece" + std::to_string(i) + ".nut");
        encodePiece(piece, VideoContainer::nut, VideoCodec::ffv1, frames);
        // The timed list takes each piece's length in seconds: 10 / 30 = 0.333 s.
        pieces.push_back({piece, 10.0 / fps});
        for (const Picture& frame : frames)
            expected += rgbOf(frame.rgba);
    }
    std::string error;
    const std::optional<std::string> list = timedConcatListText(pieces, error);
    ASSERT_TRUE(list) << error;
    const fs::path listFile = scratch.writeFile("pieces.txt", *list);
    const fs::path joined = scratch / "joined.mkv";
    const ToolRun join = runTool(joinArguments(listFile, joined, VideoContainer::mkv,
                                               AudioCut{soundtrack, 0.0, 20.0 / fps}));
    ASSERT_EQ(join.status, "exit status 0") << join.lastErrorLine;

    // Matroska counts in milliseconds, so each time is within half of one.
    expectSteadyFrameTimes(joined, 20, 0.0006);
    // The soundtrack stays Vorbis in mkv, where the join into mp4 gives AAC.
    EXPECT_EQ(probeStream(joined, "a:0")["codec_name"], "vorbis");
    EXPECT_NEAR(streamSpan(joined, "a:0"), 20.0 / fps, 0.05);
    const std::string decoded = decodeToRgb(joined);
    // Both sides hold three bytes a pixel: 20 frames of 320 * 180 * 3 = 172800 bytes make 3456000.
    ASSERT_EQ(decoded.size(), expected.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of pixels on a
    // difference.
    EXPECT_TRUE(decoded == expected) << "the joined pixels differ from the frames encoded";
}

// More pieces than are joined in one go are joined in groups first, and then the groups: the
// frames still come out as the pieces hold them, in their order and at steady times, and the
// groups' files are gone.
TEST(PieceJoin, ManyPiecesJoinThroughGroupsFrameForFrame)
{
    struct Row
    {
        const char* what;
        VideoContainer pieces;
        VideoCodec codec;
        const char* pieceExtension;
        const char* output;
        double timeTolerance; // half the container's time step, or none
    };
    const Row rows[] = {
        {"H.264 in mp4, into mp4", VideoContainer::mp4, VideoCodec::h264, ".mp4", "joined.mp4",
         1e-5},
        {"FFV1 in nut, into mkv", VideoContainer::nut, VideoCodec::ffv1, ".nut", "joined.mkv",
         0.0006},
        {"H.264 in mp4, into mkv", VideoContainer::mp4, VideoCodec::h264, ".mp4", "joined.mkv",
         0.0006},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDirectory scratch;
        std::vector<Piece> pieces;
        std::string expected;
        // The first frame of the next piece, and after the loop the total: six rounds of 1 + 2 + 3
        // frames make 36.
        std::int64_t first = 0;
        // Pieces of 1, 2 and 3 frames, so the groups differ in length too.
        for (unsigned i = 0; i < 18; ++i) {
            const int count = 1 + int(i % 3);
            const fs::path piece = scratch / ("piece" + std::to_string(i) + row.pieceExtension);
            encodePiece(piece, row.pieces, row.codec, pieceFrames(count, 200 + i));
            // The end is one past the last frame, so the pieces run 0 to 1, 1 to 3, 3 to 6 and so
            // on without a gap.
            pieces.push_back({piece, {first, first + count, fps}, std::nullopt});
            first += count;
            // Taken from the encoded piece and not from the pictures, since H.264 may already have
            // changed them. What is tested is that joining changes nothing further.
            expected += decodeToRgb(piece);
        }
        // With a single group the test would pass without a group ever being joined, so the number
        // of pieces is checked to be large enough.
        ASSERT_GT(concatGroupCount(pieces.size(), row.pieces), 1u);
        const fs::path joined = scratch / row.output;
        ASSERT_EQ(joinPieces(pieces, joined, std::nullopt, "", {}), 0);

        expectSteadyFrameTimes(joined, std::size_t(first), row.timeTolerance);
        const std::string decoded = decodeToRgb(joined);
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected) << "the joined frames differ from the pieces'";
        // The 18 pieces and the joined file make 19. The iterator lists hidden files too, so a
        // leftover with a leading dot is counted.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), {}), 19)
            << "a group's file or list is left beside the pieces";
    }
}

// A tag a join misreads would join the wrong frames, or copy a soundtrack that does not fit.
TEST(PieceTag, ReadsBackAsWrittenAndRefusesWhatItDidNotWrite)
{
    // The last tag is the tightest one accepted: a single frame, with the soundtrack ending
    // exactly where the frames end, at 31.
    for (const PieceTag& tag : {PieceTag{{0, 880, 60}, std::nullopt}, PieceTag{{0, 880, 60}, 5160},
                                PieceTag{{30, 31, 24}, 31}}) {
        const std::optional<PieceTag> read = parsePieceComment(pieceComment(tag));
        ASSERT_TRUE(read) << pieceComment(tag);
        EXPECT_EQ(read->frames.first, tag.frames.first);
        EXPECT_EQ(read->frames.end, tag.frames.end);
        EXPECT_EQ(read->frames.fps, tag.frames.fps);
        EXPECT_EQ(read->soundtrackEnd, tag.soundtrackEnd);
    }
    // Refused in turn: a range without frames, words after the end, a soundtrack that ends before
    // the frames do (879 against 880), words after its number, and a number left out.
    for (const char* comment : {
             "kaleidor frames 10 to 10 at 60 fps",
             "kaleidor frames 0 to 880 at 60 fps and more",
             "kaleidor frames 0 to 880 at 60 fps and the soundtrack to frame 879",
             "kaleidor frames 0 to 880 at 60 fps and the soundtrack to frame 5160 too",
             "kaleidor frames 0 to 880 at 60 fps and the soundtrack to frame ",
         })
        EXPECT_FALSE(parsePieceComment(comment)) << comment;
}

// Lossless pieces as --capture --piece writes them, each tagged with the frames it holds.
class JoinOfPieces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named so that a shell's glob lists piece-10 before piece-2 and piece-3.
        piece("piece-2.nut", 0, 10, 10);
        piece("piece-3.nut", 10, 20, 10);
        // With this one the three pieces cover frames 0 to 9, 10 to 19 and 20 to 29, which is 30
        // frames without a gap.
        piece("piece-10.nut", 20, 30, 10);
        piece("overlapping.nut", 15, 25, 10);
        // The file itself is whole, but its tag promises 20 - 10 = 10 frames and it holds 7, so
        // only a count of the frames tells.
        piece("short.nut", 10, 20, 7);
        // A piece whose copy stopped part way: the demuxer reads what is there and says nothing.
        const std::string whole = readFileText(scratch / "piece-3.nut");
        writeFileBytes(scratch / "cut.nut", std::string_view(whole).substr(0, whole.size() / 2));
    }

    // The number of frames held is given apart from the range, so that a piece can be made whose
    // tag does not match it.
    void piece(const std::string& name, std::int64_t first, std::int64_t end, int framesHeld)
    {
        // Seeded by the first frame: short.nut therefore holds the same pictures as the first 7 of
        // piece-3.nut.
        const std::vector<Picture> frames = pieceFrames(framesHeld, unsigned(first));
        encodePiece(scratch / name, VideoContainer::nut, VideoCodec::ffv1, frames,
                    pieceComment({{first, end, fps}, std::nullopt}));
        for (const Picture& frame : frames)
            rgb[name] += rgbOf(frame.rgba);
    }

    // Passes the pieces in the order given, so a test can hand them over out of time order.
    ToolRun join(const std::vector<std::string>& pieces)
    {
        std::vector<std::string> command = {KALEIDOR_BINARY, "--join", joined.string()};
        for (const std::string& name : pieces)
            command.push_back((scratch / name).string());
        command.insert(command.end(), {"--assets", KALEIDOR_ASSETS_DIR, "--quiet"});
        return runTool(command);
    }

    // Must stay above the path below, whose initializer uses it: members are initialized in the
    // order they are declared.
    ScratchDirectory scratch;
    fs::path joined = scratch / "joined.mkv";
    std::map<std::string, std::string> rgb;
};

TEST_F(JoinOfPieces, PiecesNamedInAnyOrderJoinInTheOrderOfTheirFrames)
{
    const ToolRun run = join({"piece-10.nut", "piece-2.nut", "piece-3.nut"});
    ASSERT_EQ(run.status, "exit status 0") << run.lastErrorLine;
    EXPECT_TRUE(decodeToRgb(joined) ==
                rgb["piece-2.nut"] + rgb["piece-3.nut"] + rgb["piece-10.nut"])
        << "the frames are not those of the pieces in time order";
    // The sound must be as long as all three pieces together: 30 / 30 = 1 s.
    EXPECT_NEAR(streamSpan(joined, "a:0"), 30.0 / fps, 0.05);
}

TEST_F(JoinOfPieces, AGapAnOverlapOrAPieceCutShortIsOneLineNamingTheFrames)
{
    // The messages name the last frame itself, while the ranges end one past it. Piece-2 ends at
    // 10 and piece-10 begins at 20, so 10 to 19 are missing; overlapping.nut begins at 15 and
    // piece-3 ends at 20, so 15 to 19 are in both.
    const struct
    {
        const char* why;
        std::vector<std::string> pieces;
        std::string line;
    } cases[] = {
        {"a gap",
         {"piece-10.nut", "piece-2.nut"},
         "frames 10 to 19 are missing between " + (scratch / "piece-2.nut").string() + " and " +
             (scratch / "piece-10.nut").string()},
        {"an overlap",
         {"piece-2.nut", "piece-3.nut", "overlapping.nut", "piece-10.nut"},
         "frames 15 to 19 are in both " + (scratch / "piece-3.nut").string() + " and " +
             (scratch / "overlapping.nut").string()},
        {"the same piece twice",
         {"piece-2.nut", "piece-2.nut"},
         "frames 0 to 9 are in both " + (scratch / "piece-2.nut").string() + " and " +
             (scratch / "piece-2.nut").string()},
        {"a piece with fewer frames than its tag",
         {"piece-2.nut", "short.nut", "piece-10.nut"},
         "the piece " + (scratch / "short.nut").string() +
             " holds 7 frames where its tag says 10 (frames 10 to 19): it is cut short or "
             "damaged"},
        {"a piece cut short on disk", {"piece-2.nut", "cut.nut", "piece-10.nut"}, "cut.nut holds "},
        // The pieces are read at once: the line is still the first named one's.
        {"two damaged pieces", {"piece-2.nut", "cut.nut", "short.nut"}, "cut.nut holds "},
        {"two damaged pieces, the other first",
         {"short.nut", "piece-2.nut", "cut.nut"},
         "short.nut holds 7 frames"},
    };
    for (const auto& c : cases) {
        const ToolRun run = join(c.pieces);
        EXPECT_EQ(run.status, "exit status 1") << c.why;
        // The expected text may stand anywhere in the last error line, so a case can give just the
        // part it is sure of, such as "cut.nut holds " without a count.
        EXPECT_NE(run.lastErrorLine.find(c.line), std::string::npos)
            << c.why << ": " << run.lastErrorLine;
        // A refused join must leave no output. The cases share one directory, so a file left by
        // one would fail the later ones as well.
        EXPECT_FALSE(fs::exists(joined)) << c.why;
    }
}

} // namespace
