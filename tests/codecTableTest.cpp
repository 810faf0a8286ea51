// Every codec in every container that takes it, through the real program: what ffprobe reads
// back, how close the frames come to the lossless capture of the same moments, and pieces
// rendered in workers joined into what one process makes.
#include "encoding/videoFormats.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 600;

// Six frames of the costliest scene, where the sprites are densest: the hardest picture.
const std::vector<std::string> sixFrames = {"--size", "320x180", "--fps", "30",     "--from",
                                            "48",     "--to",    "48.2",  "--quiet"};
// Six frames of it a second apart, for pieces of a codec whose level's rate caps keep a second in
// each piece.
const std::vector<std::string> sixFramesASecondApart = {
    "--size", "320x180", "--fps", "2", "--from", "48", "--to", "51", "--quiet"};

class CodecCapture : public ::testing::Test
{
protected:
    // Runs kaleidor with these arguments in the assets' copy, to its end.
    void kaleidor(std::vector<std::string> arguments)
    {
        std::vector<std::string> command = kaleidorCommand;
        command.insert(command.end(), arguments.begin(), arguments.end());
        RunningProgram run(server, assets.path(), {}, command);
        ASSERT_TRUE(run.waitForExit(runSeconds)) << "still running";
        ASSERT_EQ(run.exitCode(), 0) << run.standardError();
    }

    void capture(const std::string& file, std::vector<std::string> arguments,
                 const std::vector<std::string>& frames = sixFrames)
    {
        arguments.insert(arguments.begin(), {"--capture", file});
        arguments.insert(arguments.end(), frames.begin(), frames.end());
        kaleidor(arguments);
    }

    XvfbServer server;
    AssetsCopy assets;
};

// The worst frame's SSIM of a video of the six frames against another.
double worstSsim(const fs::path& video, const fs::path& lossless)
{
    const std::vector<double> ssims = frameSsims(video, lossless);
    EXPECT_EQ(ssims.size(), 6u);
    return ssims.empty() ? 2 : *std::min_element(ssims.begin(), ssims.end());
}

struct CodecCase
{
    const char* codec; // as --codec names it
    const char* file;
    const char* codecName; // as ffprobe names it
    const char* profile;
    const char* pixelFormat;
    const char* soundCodec;
    // The worst frame's SSIM against the lossless capture, as measured at 320 x 180 on the
    // sprites of 48 s with the standard crf, less 0.02: h264 0.860, hevc 0.871, av1 0.765 (at
    // its crf 32, which smooths these sprites of a pixel or less more than those at 1280 x 720),
    // vp9 0.783, prores 0.964, dnxhr 0.936.
    double leastSsim;
};

void PrintTo(const CodecCase& c, std::ostream* out)
{
    *out << c.codec << " in " << c.file;
}

// Each pair the program's table takes, with what a user's tools should read from the file.
const CodecCase codecCases[] = {
    {"h264", "clip.mp4", "h264", "High", "yuv420p", "aac", 0.84},
    {"h264", "clip.mkv", "h264", "High", "yuv420p", "vorbis", 0.84},
    {"h264", "clip.mov", "h264", "High", "yuv420p", "pcm_s24le", 0.84},
    {"h264", "clip.nut", "h264", "High", "yuv420p", "vorbis", 0.84},
    {"hevc", "clip.mp4", "hevc", "Main 10", "yuv420p10le", "aac", 0.85},
    {"hevc", "clip.mkv", "hevc", "Main 10", "yuv420p10le", "vorbis", 0.85},
    {"hevc", "clip.mov", "hevc", "Main 10", "yuv420p10le", "pcm_s24le", 0.85},
    {"av1", "clip.mp4", "av1", "Main", "yuv420p10le", "aac", 0.745},
    {"av1", "clip.mkv", "av1", "Main", "yuv420p10le", "vorbis", 0.745},
    {"av1", "clip.webm", "av1", "Main", "yuv420p10le", "vorbis", 0.745},
    {"vp9", "clip.mkv", "vp9", "Profile 0", "yuv420p", "vorbis", 0.76},
    {"vp9", "clip.webm", "vp9", "Profile 0", "yuv420p", "vorbis", 0.76},
    {"prores", "clip.mkv", "prores", "HQ", "yuv422p10le", "vorbis", 0.94},
    {"prores", "clip.mov", "prores", "HQ", "yuv422p10le", "pcm_s24le", 0.94},
    {"dnxhr", "clip.mkv", "dnxhd", "DNXHR HQX", "yuv422p10le", "vorbis", 0.91},
    {"dnxhr", "clip.mov", "dnxhd", "DNXHR HQX", "yuv422p10le", "pcm_s24le", 0.91},
    {"ffv1", "clip.mkv", "ffv1", "", "bgr0", "vorbis", 1.0},
    {"ffv1", "clip.nut", "ffv1", "", "bgr0", "vorbis", 1.0},
};

TEST(CodecTable, EveryPairTheProgramTakesIsATestCase)
{
    for (const CodecRow& codec : videoCodecs())
        for (const ContainerRow& container : videoContainers()) {
            const std::string file = std::string("clip") + container.extension;
            const bool tested =
                std::any_of(std::begin(codecCases), std::end(codecCases), [&](const CodecCase& c) {
                    return c.codec == std::string(codec.name) && c.file == file;
                });
            EXPECT_EQ(tested, containerTakes(container.container, codec.codec))
                << codec.name << " in " << file;
        }
}

class CodecInContainer : public CodecCapture, public ::testing::WithParamInterface<CodecCase>
{
};

TEST_P(CodecInContainer, ReadsBackAsAskedAndComesCloseToTheLosslessFrames)
{
    const CodecCase& c = GetParam();
    capture("lossless.mkv", {"--codec", "ffv1", "--no-audio", "--jobs", "1"});
    capture(c.file, {"--codec", c.codec, "--jobs", "1"});
    if (HasFatalFailure())
        return;
    const fs::path video = assets / c.file;

    auto stream = probeStream(video, "v:0");
    EXPECT_EQ(stream["codec_name"], c.codecName);
    EXPECT_EQ(stream["profile"], *c.profile ? c.profile : "unknown");
    EXPECT_EQ(stream["pix_fmt"], c.pixelFormat);
    EXPECT_EQ(stream["nb_read_frames"], "6");
    if (c.leastSsim < 1.0) {
        EXPECT_EQ(stream["color_space"], "bt709");
        EXPECT_EQ(stream["color_primaries"], "bt709");
        EXPECT_EQ(stream["color_transfer"], "bt709");
        EXPECT_EQ(stream["color_range"], "tv");
    }
    ASSERT_EQ(streamCount(video, "a"), 1);
    auto sound = probeStream(video, "a:0");
    EXPECT_EQ(sound["codec_name"], c.soundCodec);
    EXPECT_EQ(sound["sample_rate"], "48000");
    EXPECT_EQ(sound["channels"], "2");
    EXPECT_EQ(decodeErrors(video), "");

    const double ssim = worstSsim(video, assets / "lossless.mkv");
    RecordProperty("worstSsim", std::to_string(ssim));
    std::cout << c.codec << " in " << c.file << ": worst frame's SSIM " << ssim << "\n";
    EXPECT_GE(ssim, c.leastSsim);
}

std::string caseName(const ::testing::TestParamInfo<CodecCase>& info)
{
    return std::string(info.param.codec) + "_" +
           fs::path(info.param.file).extension().string().substr(1);
}

INSTANTIATE_TEST_SUITE_P(Table, CodecInContainer, ::testing::ValuesIn(codecCases), caseName);

// Per codec, three pieces of the range rendered apart (--piece K/3) in the codec's own piece
// container, as the workers of a capture into Matroska write them, joined into Matroska, which
// takes every codec. A codec coding each frame alone gives the frames of one capture bit for
// bit; one predicting frames from others starts afresh at each piece, and stays as close to the
// one capture's frames as to the lossless ones. The pieces of a codec with rate caps hold a
// second each.
struct JoinCase
{
    const char* codec;
    const char* pieceExtension;
    bool framesAlone;
    double leastSsim;
    bool rateCaps = false;
};

void PrintTo(const JoinCase& c, std::ostream* out)
{
    *out << c.codec;
}

const JoinCase joinCases[] = {
    {"h264", ".mp4", false, 0.84, true}, {"hevc", ".mp4", false, 0.85, true},
    {"av1", ".mp4", false, 0.82},        {"vp9", ".webm", false, 0.76},
    {"prores", ".mov", true, 1},         {"dnxhr", ".mov", true, 1},
    {"ffv1", ".nut", true, 1},
};

class CodecJoin : public CodecCapture, public ::testing::WithParamInterface<JoinCase>
{
};

TEST_P(CodecJoin, PiecesRenderedApartJoinIntoTheFramesOfOneCapture)
{
    const JoinCase& c = GetParam();
    const std::vector<std::string>& frames = c.rateCaps ? sixFramesASecondApart : sixFrames;
    capture("one.mkv", {"--codec", c.codec, "--jobs", "1"}, frames);
    std::vector<std::string> join = {"--join", "joined.mkv"};
    for (const char* piece : {"3/3", "1/3", "2/3"}) {
        const std::string file = std::string("piece") + piece[0] + c.pieceExtension;
        capture(file, {"--codec", c.codec, "--piece", piece, "--jobs", "1"}, frames);
        join.push_back(file);
    }
    join.push_back("--quiet");
    kaleidor(join);
    if (HasFatalFailure())
        return;
    const std::vector<std::string> one = frameHashes(assets / "one.mkv");
    const std::vector<std::string> joined = frameHashes(assets / "joined.mkv");
    ASSERT_EQ(one.size(), 6u);
    ASSERT_EQ(joined.size(), 6u);
    EXPECT_EQ(decodeErrors(assets / "joined.mkv"), "");
    EXPECT_EQ(streamCount(assets / "joined.mkv", "a"), 1);
    if (c.framesAlone) {
        EXPECT_EQ(joined, one);
        return;
    }
    EXPECT_NE(joined, one) << "the pieces should start afresh: is the range one piece?";
    const double ssim = worstSsim(assets / "joined.mkv", assets / "one.mkv");
    std::cout << c.codec << " from pieces: worst frame's SSIM against one capture's " << ssim
              << "\n";
    EXPECT_GE(ssim, c.leastSsim);
}

INSTANTIATE_TEST_SUITE_P(Table, CodecJoin, ::testing::ValuesIn(joinCases),
                         [](const auto& info) { return std::string(info.param.codec); });

} // namespace
