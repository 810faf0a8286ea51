#include "encoding/videoFormats.h"

#include <algorithm>

namespace {

using C = VideoContainer;

// The encoders' speeds and standard crfs are provisional until the benchmark has weighed them
// at 1280 x 720: the crfs of HEVC and AV1 give about H.264's worst frame at crf 20 against the
// lossless one (SSIM 0.86) on the densest sprites at 320 x 180.
const std::vector<CodecRow> codecs = {
    // veryfast: the 100,000 sprites are fine noise to the encoder, which at "fast" took as long
    // as the render of the costly scenes; crf 20 still shows every sprite. No extra key frames
    // where the picture changes: the groups stay fixed and closed.
    {VideoCodec::h264,
     "h264",
     {"-c:v", "libx264", "-preset", "veryfast", "-sc_threshold", "0"},
     CrfScale{0, 51, 20},
     "yuv420p",
     true,
     "High",
     {C::mp4, C::mkv, C::mov, C::nut},
     C::mp4,
     {}},
    // hvc1: the tag Apple's players and editors look for.
    {VideoCodec::hevc,
     "hevc",
     {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
      "log-level=error:open-gop=0:scenecut=0", "-tag:v", "hvc1"},
     CrfScale{0, 51, 20},
     "yuv420p10le",
     true,
     "Main 10",
     {C::mp4, C::mkv, C::mov},
     C::mp4,
     {}},
    // SVT-AV1, the fast one of the two AV1 encoders here. It logs its set-up on standard error,
    // where the capture looks for the encoder's last error line, unless told to log errors only.
    {VideoCodec::av1,
     "av1",
     {"-c:v", "libsvtav1", "-preset", "8"},
     CrfScale{1, 63, 24},
     "yuv420p10le",
     true,
     "Main",
     {C::mp4, C::mkv, C::webm},
     C::mp4,
     {"SVT_LOG=1"}},
    // realtime at speed 6: at "good" speed 4 VP9 cost four fifths of the render of the cube's
    // frames in CPU time, here a fifth, for 0.5 dB and a twentieth more bytes. Rows and four
    // tile columns spread each frame over the encoder's threads.
    {VideoCodec::vp9,
     "vp9",
     {"-c:v", "libvpx-vp9", "-b:v", "0", "-row-mt", "1", "-tile-columns", "2", "-deadline",
      "realtime", "-cpu-used", "6"},
     CrfScale{0, 63, 32},
     "yuv420p",
     true,
     "Profile 0",
     {C::mkv, C::webm},
     C::webm,
     {}},
    // ProRes 422 HQ, every frame a picture of its own, as editors cut it.
    {VideoCodec::prores,
     "prores",
     {"-c:v", "prores_ks", "-profile:v", "3", "-vendor", "apl0"},
     std::nullopt,
     "yuv422p10le",
     true,
     "HQ",
     {C::mkv, C::mov},
     C::mov,
     {}},
    // DNxHR HQX, whose encoder takes no picture smaller than 256 x 120.
    {VideoCodec::dnxhr,
     "dnxhr",
     {"-c:v", "dnxhd", "-profile:v", "dnxhr_hqx"},
     std::nullopt,
     "yuv422p10le",
     true,
     "DNXHR HQX",
     {C::mkv, C::mov},
     C::mov,
     {},
     256,
     120},
    // bgr0 holds RGB as it is, bit for bit; the alpha channel is dropped.
    {VideoCodec::ffv1,
     "ffv1",
     {"-c:v", "ffv1", "-level", "3", "-slices", "16"},
     std::nullopt,
     "bgr0",
     false,
     "",
     {C::mkv, C::nut},
     C::nut,
     {}},
};

const std::vector<std::string> vorbis = {"-c:a", "libvorbis", "-q:a", "6"};

// Video sites ask for AAC-LC at 48 kHz and 384 kb/s in stereo; editors for PCM.
const std::vector<ContainerRow> containers = {
    // The index goes first, so a player can start before the whole file has arrived.
    {C::mp4,
     ".mp4",
     "mp4",
     {"-movflags", "+faststart"},
     VideoCodec::h264,
     {"-c:a", "aac", "-b:a", "384k", "-ar", "48000", "-ac", "2"},
     "aac",
     false,
     false,
     true,
     "mp4",
     ".m4a",
     true},
    {C::mkv,
     ".mkv",
     "matroska",
     {},
     VideoCodec::h264,
     vorbis,
     "vorbis",
     true,
     true,
     false,
     "matroska",
     ".mka",
     false},
    {C::webm,
     ".webm",
     "webm",
     {},
     VideoCodec::vp9,
     vorbis,
     "vorbis",
     true,
     false,
     true,
     "matroska",
     ".mka",
     false},
    {C::mov,
     ".mov",
     "mov",
     {},
     VideoCodec::h264,
     {"-c:a", "pcm_s24le", "-ar", "48000", "-ac", "2"},
     "pcm_s24le",
     false,
     false,
     true,
     "matroska",
     ".mka",
     true},
    {C::nut,
     ".nut",
     "nut",
     {},
     VideoCodec::h264,
     vorbis,
     "vorbis",
     true,
     false,
     false,
     "matroska",
     ".mka",
     true},
};

std::string listed(const std::vector<std::string>& names, const char* lastJoin = " or ")
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? lastJoin : ", ";
        text += names[i];
    }
    return text;
}

} // namespace

const std::vector<CodecRow>& videoCodecs()
{
    return codecs;
}

const std::vector<ContainerRow>& videoContainers()
{
    return containers;
}

const CodecRow& codecRow(VideoCodec codec)
{
    return *std::find_if(codecs.begin(), codecs.end(),
                         [&](const CodecRow& row) { return row.codec == codec; });
}

const ContainerRow& containerRow(VideoContainer container)
{
    return *std::find_if(containers.begin(), containers.end(),
                         [&](const ContainerRow& row) { return row.container == container; });
}

std::optional<VideoCodec> codecNamed(const std::string& name)
{
    for (const CodecRow& row : codecs)
        if (name == row.name)
            return row.codec;
    return std::nullopt;
}

bool containerTakes(VideoContainer container, VideoCodec codec)
{
    const std::vector<VideoContainer>& takers = codecRow(codec).containers;
    return std::find(takers.begin(), takers.end(), container) != takers.end();
}

std::string codecNamesFor(VideoContainer container)
{
    std::vector<std::string> names;
    for (const CodecRow& row : codecs)
        if (containerTakes(container, row.codec))
            names.push_back(row.name);
    return listed(names);
}

std::string codecNamesWithCrf()
{
    std::vector<std::string> names;
    for (const CodecRow& row : codecs)
        if (row.crf)
            names.push_back(row.name);
    return listed(names, " and ");
}

std::vector<std::string> codecNames()
{
    std::vector<std::string> names;
    for (const CodecRow& row : codecs)
        names.push_back(row.name);
    return names;
}

std::optional<std::string> formatProblem(VideoContainer container, VideoCodec codec,
                                         std::optional<int> crf, int width, int height)
{
    const CodecRow& row = codecRow(codec);
    const std::string name = row.name;
    if (!containerTakes(container, codec))
        return std::string("a ") + containerRow(container).extension + " file takes " +
               codecNamesFor(container) + ", not " + name;
    if (crf && !row.crf)
        return name + " has no crf scale; " + codecNamesWithCrf() + " have one";
    if (crf && (*crf < row.crf->lowest || *crf > row.crf->highest))
        return "the crf of " + name + " goes from " + std::to_string(row.crf->lowest) + " to " +
               std::to_string(row.crf->highest) + ", not " + std::to_string(*crf);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (row.bt709 && (width % 2 != 0 || height % 2 != 0))
        return "the picture size " + size + " is odd; " + name + " needs even sizes";
    if (width < row.smallestWidth || height < row.smallestHeight)
        return "the picture size " + size + " is smaller than " + name + " takes, " +
               std::to_string(row.smallestWidth) + "x" + std::to_string(row.smallestHeight);
    return std::nullopt;
}
