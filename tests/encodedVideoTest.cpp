/*
 * Encodes generated pictures with the encoder's real arguments, then decodes or probes the written
 * file to check what came out. A card of flat colours bounds the colour error of H.264, noise
 * proves the lossless codec exact, and moving frames go through each pairing of container, codec
 * and sound in the table at the end. Each test writes into a scratch directory of its own and
 * requires the encode to succeed before it looks at the file.
 */
#include "encoding/encoderArguments.h"
#include "support/scratchFiles.h"
#include "support/videoTools.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

namespace fs = std::filesystem;

namespace {

// Read only by the cases that have an audio start.
const fs::path soundtrack = fs::path(KALEIDOR_ASSETS_DIR) / "velmorine.ogg";

// Plain ints, so that a decoded level minus an expected one can go negative without wrapping.
struct Rgb
{
    int r, g, b;
};

// Eight by four patches of 40x45 pixels: primaries, secondaries, greys, and the greens and skin
// tones a wrong matrix shifts most.
const std::array<Rgb, 32> cardColours = {{
    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},   {0, 255, 255},
    {255, 0, 255},   {255, 255, 255}, {0, 0, 0},       {16, 16, 16},    {64, 64, 64},
    {128, 128, 128}, {192, 192, 192}, {235, 235, 235}, {40, 160, 90},   {20, 90, 30},
    {120, 200, 60},  {224, 172, 140}, {141, 85, 36},   {250, 200, 170}, {70, 40, 30},
    {200, 30, 60},   {30, 60, 200},   {100, 150, 250}, {250, 150, 40},  {90, 0, 140},
    {0, 120, 120},   {180, 255, 200}, {255, 100, 100}, {60, 60, 0},     {0, 60, 0},
    {10, 200, 10},   {128, 0, 0},
}};
// The patches tile the card exactly, 8 x 40 = 320 and 4 x 45 = 180, so the patch index computed
// from a pixel stays within the 32 colours.
constexpr int cardWidth = 320, cardHeight = 180, patchWidth = 40, patchHeight = 45;

Picture colourCard()
{
    // Filled with 0xff beforehand, which leaves alpha opaque: the loop writes only the three
    // colour bytes.
    Picture card{cardWidth, cardHeight, std::string(cardWidth * cardHeight * 4, '\xff')};
    for (int y = 0; y < cardHeight; ++y)
        for (int x = 0; x < cardWidth; ++x) {
            // Whole divisions pick the patch: the pixel at x 130, y 50 is in column 3 of row 1, so
            // it takes colour 1 * 8 + 3 = 11, the grey of 192.
            const Rgb& colour = cardColours[(y / patchHeight) * 8 + x / patchWidth];
            char* pixel = &card.rgba[(y * cardWidth + x) * 4];
            pixel[0] = static_cast<char>(colour.r);
            pixel[1] = static_cast<char>(colour.g);
            pixel[2] = static_cast<char>(colour.b);
        }
    return card;
}

// The same seed gives the same bytes on every run, and different seeds give frames that differ, so
// a repeated or swapped frame cannot pass for the right one. Alpha is noise too.
Picture noise(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    Picture picture{width, height, std::string(static_cast<std::size_t>(width) * height * 4, 0)};
    for (char& byte : picture.rgba)
        byte = static_cast<char>(random());
    return picture;
}

// A picture that changes from frame to frame, so the encoder has motion to code.
std::vector<Picture> movingFrames(int count, int width, int height)
{
    std::vector<Picture> frames;
    for (int f = 0; f < count; ++f) {
        Picture frame{width, height, std::string(static_cast<std::size_t>(width) * height * 4, 0)};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                char* pixel = &frame.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                // Red is a ramp that slides four pixels left each frame, green drifts by one
                // level, and blue is a finer pattern that shifts by eight. The masks wrap values
                // past 255: x = 300 in frame 0 gives 44.
                pixel[0] = static_cast<char>((x + f * 4) & 0xff);
                pixel[1] = static_cast<char>((y * 2 + f) & 0xff);
                pixel[2] = static_cast<char>(((x ^ y) + f * 8) & 0xff);
                pixel[3] = '\xff';
            }
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST(EncodedVideo, TheColourCardComesBackFromMp4WithinThreeLevels)
{
    ScratchDirectory scratch;
    const fs::path output = scratch / "card.mp4";
    const ToolRun encode =
        encodeFrames(encoderArguments({output, VideoContainer::mp4, cardWidth, cardHeight, 30,
                                       VideoCodec::h264, std::nullopt}),
                     {colourCard(), colourCard()});
    ASSERT_EQ(encode.status, "exit status 0") << encode.lastErrorLine;

    const std::string rgb = decodeToRgb(output);
    // Two frames of three bytes a pixel, 345600 bytes in all. The size must hold before the loops
    // below index into the string.
    ASSERT_EQ(rgb.size(), std::size_t{2} * cardWidth * cardHeight * 3);
    int worst = 0;
    for (std::size_t patch = 0; patch < cardColours.size(); ++patch) {
        const Rgb& expected = cardColours[patch];
        // The middle of the patch, away from the edges chroma subsampling blurs.
        const int left = static_cast<int>(patch % 8) * patchWidth + 12;
        const int top = static_cast<int>(patch / 8) * patchHeight + 12;
        // Twelve pixels are left out on every side, so 16 by 21 are compared. Patch 11 is read
        // from x 132 to 147 and y 57 to 77.
        for (int y = top; y < top + patchHeight - 24; ++y)
            for (int x = left; x < left + patchWidth - 24; ++x) {
                // Read as unsigned, since a plain char may be signed and would turn 255 into -1.
                // The index has no frame offset, so the colours compared are those of the first
                // frame.
                const unsigned char* got =
                    reinterpret_cast<const unsigned char*>(&rgb[(y * cardWidth + x) * 3]);
                const int error =
                    std::max({std::abs(got[0] - expected.r), std::abs(got[1] - expected.g),
                              std::abs(got[2] - expected.b)});
                worst = std::max(worst, error);
                // The first pixel out of bounds ends the test, instead of one message for each
                // pixel of the patch. The casts to int print levels as numbers, not characters.
                ASSERT_LE(error, 3) << "patch " << patch << " (" << expected.r << ", " << expected.g
                                    << ", " << expected.b << ") came back as (" << int(got[0])
                                    << ", " << int(got[1]) << ", " << int(got[2]) << ")";
            }
    }
    RecordProperty("worstLevelError", worst);
    std::cout << "worst colour error over the card: " << worst << " levels\n";
}

TEST(EncodedVideo, LosslessComesBackBitForBit)
{
    ScratchDirectory scratch;
    for (const VideoContainer container : {VideoContainer::mkv, VideoContainer::nut}) {
        const fs::path output = scratch / ("lossless." + formatName(container));
        const std::vector<Picture> frames = {noise(320, 180, 1), noise(320, 180, 2),
                                             noise(320, 180, 3)};
        const ToolRun encode = encodeFrames(
            encoderArguments({output, container, 320, 180, 30, VideoCodec::ffv1, std::nullopt}),
            frames);
        ASSERT_EQ(encode.status, "exit status 0") << encode.lastErrorLine;
        std::string expected;
        // Alpha is dropped, as the decoded frames hold only red, green and blue.
        for (const Picture& frame : frames)
            expected += rgbOf(frame.rgba);
        const std::string decoded = decodeToRgb(output);
        // The size is compared first, so that missing frames are told apart from changed pixels.
        // The contents are then compared as a bool, which keeps half a megabyte of raw bytes out
        // of a failure message.
        ASSERT_EQ(decoded.size(), expected.size()) << formatName(container);
        EXPECT_TRUE(decoded == expected) << formatName(container) << ": the pixels differ";
    }
}

struct ContainerCase
{
    const char* why;
    VideoContainer container;
    VideoCodec codec;
    std::optional<double> audioStart; // none: no audio
    std::string videoCodec;
    // Empty for a case without sound, where it is not looked at.
    std::string audioCodec;
};

void PrintTo(const ContainerCase& containerCase, std::ostream* out)
{
    *out << containerCase.why;
}

class EncodedContainerTest : public ::testing::TestWithParam<ContainerCase>
{
};

TEST_P(EncodedContainerTest, HoldsWhatWasAskedForAndDecodesCleanly)
{
    const ContainerCase& testCase = GetParam();
    ScratchDirectory scratch;
    const fs::path output = scratch / ("half a second." + formatName(testCase.container));
    std::optional<AudioCut> audio;
    // Asks whether a start is given, not whether it is nonzero: 0.0 means sound from the
    // beginning. The cut of 0.5 seconds matches the picture, 15 frames at 30 a second.
    if (testCase.audioStart)
        audio = AudioCut{soundtrack, *testCase.audioStart, 0.5};
    const EncodeSettings settings{output, testCase.container, 320, 180, 30, testCase.codec, audio};
    ASSERT_EQ(settingsProblem(settings), std::nullopt);
    const ToolRun encode = encodeFrames(encoderArguments(settings), movingFrames(15, 320, 180));
    ASSERT_EQ(encode.status, "exit status 0") << encode.lastErrorLine;

    auto video = probeStream(output, "v:0");
    EXPECT_EQ(video["codec_name"], testCase.videoCodec);
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "180");
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_EQ(video["nb_read_frames"], "15");
    // FFV1 keeps the RGB pixels as they are, so its pixel format is checked. The other codecs are
    // checked for their colour tags instead.
    if (testCase.codec == VideoCodec::ffv1)
        EXPECT_EQ(video["pix_fmt"], "bgr0");
    else
        expectHdVideoTags(video);
    // Exactly one picture stream, and a sound stream only when one was asked for.
    EXPECT_EQ(streamCount(output, "v"), 1);
    EXPECT_EQ(streamCount(output, "a"), audio ? 1 : 0);
    if (audio) {
        EXPECT_EQ(probeStream(output, "a:0")["codec_name"], testCase.audioCodec);
        // Sound is coded in whole packets, so its span need not be exactly half a second.
        EXPECT_NEAR(streamSpan(output, "a:0"), 0.5, 0.05);
        // The picture is not held back behind the sound.
        EXPECT_NEAR(packetTimes(output, "v:0").front(), 0.0, 0.01);
    }

    // Decodes the whole file and throws the result away, logging errors only. The "file:" prefix
    // keeps a colon in the path from being taken for a protocol.
    const ToolRun decode = runTool(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + output.string(), "-f", "null", "-"});
    EXPECT_EQ(decode.status, "exit status 0");
    // Checked beside the exit status, because ffmpeg can report damaged data and still exit with
    // 0.
    EXPECT_EQ(decode.lastErrorLine, "") << "the decoder complained";
}

// The start decides how Vorbis reaches an mkv: copied from 0.0, encoded anew from 20.0. Both must
// probe as "vorbis".
INSTANTIATE_TEST_SUITE_P(
    Containers, EncodedContainerTest,
    ::testing::Values(ContainerCase{"mp4 from the middle of the soundtrack", VideoContainer::mp4,
                                    VideoCodec::h264, 20.0, "h264", "aac"},
                      ContainerCase{"mkv from the start, Vorbis copied", VideoContainer::mkv,
                                    VideoCodec::h264, 0.0, "h264", "vorbis"},
                      ContainerCase{"mkv from the middle, Vorbis encoded", VideoContainer::mkv,
                                    VideoCodec::h264, 20.0, "h264", "vorbis"},
                      ContainerCase{"webm from the start", VideoContainer::webm, VideoCodec::vp9,
                                    0.0, "vp9", "vorbis"},
                      ContainerCase{"webm from the middle", VideoContainer::webm, VideoCodec::vp9,
                                    20.0, "vp9", "vorbis"},
                      ContainerCase{"a nut piece without sound", VideoContainer::nut,
                                    VideoCodec::h264, std::nullopt, "h264", ""},
                      ContainerCase{"lossless mkv with sound", VideoContainer::mkv,
                                    VideoCodec::ffv1, 0.0, "ffv1", "vorbis"},
                      ContainerCase{"a lossless nut piece", VideoContainer::nut, VideoCodec::ffv1,
                                    std::nullopt, "ffv1", ""}));

} // namespace
