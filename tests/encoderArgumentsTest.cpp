/*
 * Checks the argument lists, problem texts and list-file texts of the encoding code against
 * literal expectations; the tests themselves start no encoder. An expected command line is joined
 * from shared fragments, cut at white space by words() and compared with the whole returned
 * vector, so a change in the order, spelling or number format of one argument fails a case. The
 * fragments are fixed to 1280x720 at 60 frames a second, and a full command line for another size
 * or rate needs its own text. Later tests cover names from outside, refused settings, file
 * extensions and the lists of pieces to join.
 */
#include "encoding/encoderArguments.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs of white space count as one separator, so "-y  -f " gives {"-y", "-f"} with no empty
// argument at the end. There is no quoting: an expected argument with a blank inside cannot be
// written this way.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> split;
    std::string word;
    while (in >> word)
        split.push_back(word);
    return split;
}

// The fragments up to bt709 each end in a blank. Without it, joining this one to rawInput would
// give the single word "error-f".
const std::string start = "ffmpeg -hide_banner -nostdin -y -loglevel error ";
const std::string rawInput = "-f rawvideo -pix_fmt rgba -s 1280x720 -framerate 60 -i pipe:0 ";
// With -g and -keyint_min equal and scene cuts off, key frames come at a fixed distance: 120
// frames, two seconds at 60 a second.
const std::string x264 =
    "-c:v libx264 -preset veryfast -sc_threshold 0 -crf 20 -g 120 -keyint_min 120 -flags +cgop ";
// The scale filter converts the RGB input, setparams labels the frames, and the options after it
// label the stream. The filter chain must stay one argument, so there is no blank where its string
// pieces meet.
const std::string bt709 = "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
                          "setparams=range=tv:color_primaries=bt709:color_trc=bt709:"
                          "colorspace=bt709 -colorspace bt709 -color_primaries bt709 "
                          "-color_trc bt709 -color_range tv ";

std::string tenBit(const std::string& format)
{
    std::string pixels = bt709;
    // The 7 is the length of "yuv420p"; the new name may be longer. If bt709 ever lost that word,
    // find() would give npos and replace() would throw instead of returning the text unchanged.
    return pixels.replace(pixels.find("yuv420p"), 7, format);
}

TEST(EncoderArguments, PerContainer)
{
    // The settings are filled by position: path, container, width, height, frame rate, codec,
    // audio cut. Rows that go further show the next value as -threads (4 in the nut piece) and the
    // last as -crf (40 in the av1 row); rows that stop earlier get the defaults.
    struct Case
    {
        const char* why;
        EncodeSettings settings;
        std::string expected;
    };
    // The numbers are start and length in seconds. The start decides between copying and encoding:
    // in mkv, 0 gives "-c:a copy" and 12.5 gives libvorbis. The length is expected twice, before
    // the soundtrack's -i to limit what is read and again before -f to limit the output.
    const AudioCut fromStart{"/music/track.ogg", 0, 86};
    const AudioCut fromMiddle{"/music/track.ogg", 12.5, 0.25};
    const Case cases[] = {
        {"mp4: H.264 and AAC, the index first",
         {"/out/demo.mp4", VideoContainer::mp4, 1280, 720, 60, VideoCodec::h264, fromMiddle},
         start + rawInput + "-ss 12.5 -t 0.25 -i file:/music/track.ogg -map 0:v:0 -map 1:a:0 " +
             x264 + bt709 + "-c:a aac -b:a 384k -ar 48000 -ac 2 -movflags +faststart -t 0.25 " +
             "-f mp4 file:/out/demo.mp4"},
        {"mkv from the start: the soundtrack's Vorbis copied",
         {"/out/demo.mkv", VideoContainer::mkv, 1280, 720, 60, VideoCodec::h264, fromStart},
         start + rawInput + "-ss 0 -t 86 -i file:/music/track.ogg -map 0:v:0 -map 1:a:0 " + x264 +
             bt709 + "-c:a copy -t 86 -f matroska file:/out/demo.mkv"},
        {"mkv from the middle: Vorbis encoded again, as a copy can only start early",
         {"/out/demo.mkv", VideoContainer::mkv, 1280, 720, 60, VideoCodec::h264, fromMiddle},
         start + rawInput + "-ss 12.5 -t 0.25 -i file:/music/track.ogg -map 0:v:0 -map 1:a:0 " +
             x264 + bt709 + "-c:a libvorbis -q:a 6 -t 0.25 -f matroska file:/out/demo.mkv"},
        {"webm: VP9 and Vorbis",
         {"/out/demo.webm", VideoContainer::webm, 1280, 720, 60, VideoCodec::vp9, fromStart},
         start + rawInput + "-ss 0 -t 86 -i file:/music/track.ogg -map 0:v:0 -map 1:a:0 " +
             "-c:v libvpx-vp9 -b:v 0 -row-mt 1 -tile-columns 2 -deadline realtime "
             "-cpu-used 6 -crf 32 -g 120 -keyint_min 120 -flags +cgop " +
             bt709 + "-c:a copy -t 86 -f webm file:/out/demo.webm"},
        {"a nut piece: no audio, threads as asked",
         {"/out/piece.nut", VideoContainer::nut, 1280, 720, 60, VideoCodec::h264, std::nullopt, 4},
         start + rawInput + "-map 0:v:0 " + x264 + bt709 + "-threads 4 -f nut file:/out/piece.nut"},
        {"lossless: FFV1 keeps RGB as it is",
         {"/out/demo.mkv", VideoContainer::mkv, 1280, 720, 60, VideoCodec::ffv1, std::nullopt},
         start + rawInput +
             "-map 0:v:0 -c:v ffv1 -level 3 -slices 16 -g 120 -keyint_min 120 -flags +cgop "
             "-pix_fmt bgr0 -f matroska file:/out/demo.mkv"},
        {"mov: ProRes 422 HQ, 10-bit 4:2:2, with PCM at 48 kHz",
         {"/out/edit.mov", VideoContainer::mov, 1280, 720, 60, VideoCodec::prores, fromMiddle},
         start + rawInput + "-ss 12.5 -t 0.25 -i file:/music/track.ogg -map 0:v:0 -map 1:a:0 " +
             "-c:v prores_ks -profile:v 3 -vendor apl0 -g 120 -keyint_min 120 -flags +cgop " +
             tenBit("yuv422p10le") + "-c:a pcm_s24le -ar 48000 -ac 2 -t 0.25 " +
             "-f mov file:/out/edit.mov"},
        {"av1 at the crf asked for, 10-bit",
         {"/out/demo.webm", VideoContainer::webm, 1280, 720, 60, VideoCodec::av1, std::nullopt, 0,
          "", 40},
         start + rawInput + "-map 0:v:0 -c:v libsvtav1 -preset 8 -crf 40 -g 120 " +
             "-keyint_min 120 -flags +cgop " + tenBit("yuv420p10le") +
             "-f webm file:/out/demo.webm"},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(encoderArguments(testCase.settings), words(testCase.expected)) << testCase.why;
}

TEST(EncoderArguments, JoinCopiesTheVideoAndAddsTheAudio)
{
    const AudioCut audio{"/music/track.ogg", 0, 86};
    // The pieces are already encoded, so no quality, colour or key frame options may appear, while
    // the audio still follows the container: AAC for mp4. By default the concat demuxer refuses
    // names with a protocol, such as the "file:/..." ones concatListText() writes, hence -safe 0.
    EXPECT_EQ(joinArguments("/tmp/pieces/list.txt", "/out/demo.mp4", VideoContainer::mp4, audio),
              words(start + "-f concat -safe 0 -i file:/tmp/pieces/list.txt -ss 0 -t 86 "
                            "-i file:/music/track.ogg -map 0:v:0 -map 1:a:0 -c:v copy -c:a aac "
                            "-b:a 384k -ar 48000 -ac 2 "
                            "-movflags +faststart -t 86 -f mp4 file:/out/demo.mp4"));
    // Without a soundtrack, the second input, its -map and the -t limit must all be gone, not just
    // the audio codec.
    EXPECT_EQ(
        joinArguments("/tmp/pieces/list.txt", "/out/demo.mkv", VideoContainer::mkv, std::nullopt),
        words(start + "-f concat -safe 0 -i file:/tmp/pieces/list.txt -map 0:v:0 -c:v copy "
                      "-f matroska file:/out/demo.mkv"));
}

TEST(EncoderArguments, AnOutsideNameIsAlwaysAnAbsoluteFileNeverAnOptionOrProtocol)
{
    // Relative names are resolved against the working directory: in /work, "-y" must become
    // "file:/work/-y", which can't be read as an option.
    const fs::path here = fs::current_path();
    for (const std::string name : {"pipe:1", "-y", "http://example/x.mp4", "-f"}) {
        const EncodeSettings settings{
            name, VideoContainer::mp4, 64, 64, 30, VideoCodec::h264, AudioCut{name, 0, 1}};
        const std::vector<std::string> arguments = encoderArguments(settings);
        EXPECT_EQ(arguments.back(), "file:" + (here / name).string()) << name;
        // The first "-t" belongs to the soundtrack's input, a later one to the output. Two steps
        // on, past the flag and its value, stands "-i", and after that the name to check.
        const auto track = std::find(arguments.begin(), arguments.end(), "-t") + 2;
        EXPECT_EQ(*track, "-i") << name;
        EXPECT_EQ(*(track + 1), "file:" + (here / name).string()) << name;
    }
}

TEST(EncoderArguments, TellsWhichSettingsCannotBeEncoded)
{
    struct Case
    {
        EncodeSettings settings;
        std::optional<std::string> expected;
    };
    // Several rows sit right at a limit: crf 52 is one above the range, and 254x120 is even and
    // tall enough, so only its width fails. An odd size is refused for vp9 but accepted for ffv1,
    // which keeps RGB and has no halved colour planes. NaN has its own row because a test for
    // "less than 0" is false for it.
    const Case cases[] = {
        {{"a.mp4", VideoContainer::mp4, 1280, 720, 60, VideoCodec::h264, std::nullopt},
         std::nullopt},
        {{"a.mp4", VideoContainer::mp4, 0, 720, 60, VideoCodec::h264, std::nullopt},
         "the picture size 0x720 is not positive"},
        {{"a.mp4", VideoContainer::mp4, 1280, 720, 0, VideoCodec::h264, std::nullopt},
         "the frame rate 0 is not positive"},
        {{"a.mp4", VideoContainer::mp4, 1280, 720, 60, VideoCodec::ffv1, std::nullopt},
         "a .mp4 file takes h264, hevc or av1, not ffv1"},
        {{"a.webm", VideoContainer::webm, 1281, 720, 60, VideoCodec::vp9, std::nullopt},
         "the picture size 1281x720 is odd; vp9 needs even sizes"},
        {{"a.mkv", VideoContainer::mkv, 1281, 721, 60, VideoCodec::ffv1, std::nullopt},
         std::nullopt},
        {{"a.mp4", VideoContainer::mp4, 1280, 720, 60, VideoCodec::h264, std::nullopt, 0, "", 52},
         "the crf of h264 goes from 0 to 51, not 52"},
        {{"a.mov", VideoContainer::mov, 1280, 720, 60, VideoCodec::prores, std::nullopt, 0, "", 20},
         "prores has no crf scale; h264, hevc, av1 and vp9 have one"},
        {{"a.mov", VideoContainer::mov, 254, 120, 60, VideoCodec::dnxhr, std::nullopt},
         "the picture size 254x120 is smaller than dnxhr takes, 256x120"},
        {{"a.mkv", VideoContainer::mkv, 1280, 720, 60, VideoCodec::h264, AudioCut{"t.ogg", -1, 2}},
         "the soundtrack's start and length must be numbers, not negative"},
        {{"a.mkv", VideoContainer::mkv, 1280, 720, 60, VideoCodec::h264,
          AudioCut{"t.ogg", 0, std::numeric_limits<double>::quiet_NaN()}},
         "the soundtrack's start and length must be numbers, not negative"},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(settingsProblem(testCase.settings), testCase.expected);
}

TEST(EncoderArguments, ContainerByExtensionInAnyCase)
{
    // Only the last extension counts, so "demo.mp4.part" has no container, just like a name
    // without an extension.
    const std::pair<const char*, std::optional<VideoContainer>> cases[] = {
        {"demo.mp4", VideoContainer::mp4},  {"DEMO.MP4", VideoContainer::mp4},
        {"a/b.Mkv", VideoContainer::mkv},   {"clip.webm", VideoContainer::webm},
        {"piece.nut", VideoContainer::nut}, {"Master.MOV", VideoContainer::mov},
        {"demo.avi", std::nullopt},         {"demo", std::nullopt},
        {"demo.mp4.part", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(containerForPath(path), expected) << path;
}

TEST(ConcatList, OneQuotedLinePerPieceAndNoLineBreaksInNames)
{
    std::string error;
    // A quote can't stand inside a single-quoted string of the list, so it is written as close,
    // escaped quote, reopen: '\''. The C++ literal doubles the backslash.
    EXPECT_EQ(concatListText({"/tmp/p/piece0.mp4", "/tmp/p/it's here.mp4"}, error),
              "file 'file:/tmp/p/piece0.mp4'\n"
              "file 'file:/tmp/p/it'\\''s here.mp4'\n");
    // Each duration follows the file line it belongs to. Numbers have six significant digits: 2
    // stays "2" and a third becomes "0.333333".
    EXPECT_EQ(timedConcatListText({{"/tmp/p/a.nut", 2}, {"/tmp/p/b.nut", 1.0 / 3}}, error),
              "file 'file:/tmp/p/a.nut'\nduration 2\n"
              "file 'file:/tmp/p/b.nut'\nduration 0.333333\n");
    EXPECT_EQ(concatListText({"relative.mp4"}, error),
              "file 'file:" + (fs::current_path() / "relative.mp4").string() + "'\n");

    for (const std::string name : {"/tmp/p/two\nlines.mp4", "/tmp/p/carriage\rreturn.mp4"}) {
        error.clear();
        // One bad name voids the whole list: the fine piece before it isn't returned as a shorter
        // list, which would leave a gap in the joined video.
        EXPECT_EQ(concatListText({"/tmp/p/fine.mp4", name}, error), std::nullopt);
        EXPECT_EQ(error, "cannot list the piece \"" + name + "\": its name holds a line break");
    }
    EXPECT_EQ(timedConcatListText({{"/tmp/p/a.nut", -1}}, error), std::nullopt);
    EXPECT_EQ(error,
              "cannot list the piece \"/tmp/p/a.nut\": its length is not a number of seconds");
}

} // namespace
