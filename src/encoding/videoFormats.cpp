#include "encoding/videoFormats.h"

#include <algorithm>

namespace {

using C = VideoContainer;

// The encoders' speeds and standard crfs are provisional until the benchmark has weighed them
// at 1280 x 720: the crfs of HEVC and AV1 give about H.264's worst frame at crf 20 against the
// lossless one (SSIM 0.86) on the densest sprites at 320 x 180.
// The workers' memory is what the benchmark measured of each encoder with the renderer at three
// sizes (--worker-memory, bench/RESULTS.md): SVT-AV1 and DNxHR at 3840 x 2160 hold 5-8 GB.
const std::vector<CodecRow> codecs = {
    // veryfast: the 100,000 sprites are fine noise to the encoder, which at "fast" took as long
    // as the render of the costly scenes; crf 20 still shows every sprite. No extra key frames
    // where the picture changes: the groups stay fixed and closed.
    {.codec = VideoCodec::h264,
     .name = "h264",
     .encoder = {"-c:v", "libx264", "-preset", "veryfast", "-sc_threshold", "0"},
     .crf = CrfScale{.lowest = 0, .highest = 51, .standard = 20},
     .pixelFormat = "yuv420p",
     .bt709 = true,
     .profile = "High",
     .containers = {C::mp4, C::mkv, C::mov, C::nut},
     .pieceContainer = C::mp4,
     .levels = &h264Levels(),
     .levelOption = "-level",
     .levelValue = "{level}",
     .workerMemory = {.fixedMegabytes = 266,
                      .bytesPerPixel = 312.0,
                      .bytesPerPixelEachThreadMore = 0.0}},
    // hvc1: the tag Apple's players and editors look for.
    {.codec = VideoCodec::hevc,
     .name = "hevc",
     .encoder = {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                 "log-level=error:open-gop=0:scenecut=0", "-tag:v", "hvc1"},
     .crf = CrfScale{.lowest = 0, .highest = 51, .standard = 20},
     .pixelFormat = "yuv420p10le",
     .bt709 = true,
     .profile = "Main 10",
     .containers = {C::mp4, C::mkv, C::mov},
     .pieceContainer = C::mp4,
     .levels = &hevcLevels(),
     .levelOption = "-x265-params",
     .levelValue = "level-idc={level}:high-tier=0",
     .workerMemory = {.fixedMegabytes = 275,
                      .bytesPerPixel = 327.9,
                      .bytesPerPixelEachThreadMore = 16.3}},
    // SVT-AV1, the fast one of the two AV1 encoders here. It logs its set-up on standard error,
    // where the capture looks for the encoder's last error line, unless told to log errors only.
    {.codec = VideoCodec::av1,
     .name = "av1",
     .encoder = {"-c:v", "libsvtav1", "-preset", "8"},
     .crf = CrfScale{.lowest = 1, .highest = 63, .standard = 32},
     .pixelFormat = "yuv420p10le",
     .bt709 = true,
     .profile = "Main",
     .containers = {C::mp4, C::mkv, C::webm},
     .pieceContainer = C::mp4,
     .environment = {"SVT_LOG=1"},
     .workerMemory = {.fixedMegabytes = 832,
                      .bytesPerPixel = 826.5,
                      .bytesPerPixelEachThreadMore = 0.0}},
    // realtime at speed 6: at "good" speed 4 VP9 cost four fifths of the render of the cube's
    // frames in CPU time, here a fifth, for 0.5 dB and a twentieth more bytes. Rows and four
    // tile columns spread each frame over the encoder's threads.
    {.codec = VideoCodec::vp9,
     .name = "vp9",
     .encoder = {"-c:v", "libvpx-vp9", "-b:v", "0", "-row-mt", "1", "-tile-columns", "2",
                 "-deadline", "realtime", "-cpu-used", "6"},
     .crf = CrfScale{.lowest = 0, .highest = 63, .standard = 32},
     .pixelFormat = "yuv420p",
     .bt709 = true,
     .profile = "Profile 0",
     .containers = {C::mkv, C::webm},
     .pieceContainer = C::webm,
     .workerMemory = {.fixedMegabytes = 300,
                      .bytesPerPixel = 184.8,
                      .bytesPerPixelEachThreadMore = 0.0}},
    // ProRes 422 HQ, every frame a picture of its own, as editors cut it.
    {.codec = VideoCodec::prores,
     .name = "prores",
     .encoder = {"-c:v", "prores_ks", "-profile:v", "3", "-vendor", "apl0"},
     .crf = std::nullopt,
     .pixelFormat = "yuv422p10le",
     .bt709 = true,
     .profile = "HQ",
     .containers = {C::mkv, C::mov},
     .pieceContainer = C::mov,
     .workerMemory = {.fixedMegabytes = 158,
                      .bytesPerPixel = 99.4,
                      .bytesPerPixelEachThreadMore = 6.1}},
    // DNxHR HQX, whose encoder takes no picture smaller than 256 x 120.
    {.codec = VideoCodec::dnxhr,
     .name = "dnxhr",
     .encoder = {"-c:v", "dnxhd", "-profile:v", "dnxhr_hqx"},
     .crf = std::nullopt,
     .pixelFormat = "yuv422p10le",
     .bt709 = true,
     .profile = "DNXHR HQX",
     .containers = {C::mkv, C::mov},
     .pieceContainer = C::mov,
     .smallestWidth = 256,
     .smallestHeight = 120,
     .workerMemory = {.fixedMegabytes = 152,
                      .bytesPerPixel = 643.4,
                      .bytesPerPixelEachThreadMore = 0.0}},
    // bgr0 holds RGB as it is, bit for bit; the alpha channel is dropped.
    {.codec = VideoCodec::ffv1,
     .name = "ffv1",
     .encoder = {"-c:v", "ffv1", "-level", "3", "-slices", "16"},
     .crf = std::nullopt,
     .pixelFormat = "bgr0",
     .bt709 = false,
     .profile = "",
     .containers = {C::mkv, C::nut},
     .pieceContainer = C::nut,
     .workerMemory = {.fixedMegabytes = 193,
                      .bytesPerPixel = 227.1,
                      .bytesPerPixelEachThreadMore = 11.0}},
};

const std::vector<std::string> vorbis = {"-c:a", "libvorbis", "-q:a", "6"};

// Video sites ask for AAC-LC at 48 kHz and 384 kb/s in stereo; editors for PCM.
const std::vector<ContainerRow> containers = {
    // The index goes first, so a player can start before the whole file has arrived.
    {.container = C::mp4,
     .extension = ".mp4",
     .muxer = "mp4",
     .muxerOptions = {"-movflags", "+faststart"},
     .standardCodec = VideoCodec::h264,
     .soundEncoder = {"-c:a", "aac", "-b:a", "384k", "-ar", "48000", "-ac", "2"},
     .soundCodec = "aac",
     .copiesTrackFromStart = false,
     .takesAnySound = false,
     .holdsPieces = true,
     .soundtrackMuxer = "mp4",
     .soundtrackExtension = ".m4a",
     .exactFrameTimes = true},
    {.container = C::mkv,
     .extension = ".mkv",
     .muxer = "matroska",
     .muxerOptions = {},
     .standardCodec = VideoCodec::h264,
     .soundEncoder = vorbis,
     .soundCodec = "vorbis",
     .copiesTrackFromStart = true,
     .takesAnySound = true,
     .holdsPieces = false,
     .soundtrackMuxer = "matroska",
     .soundtrackExtension = ".mka",
     .exactFrameTimes = false},
    {.container = C::webm,
     .extension = ".webm",
     .muxer = "webm",
     .muxerOptions = {},
     .standardCodec = VideoCodec::vp9,
     .soundEncoder = vorbis,
     .soundCodec = "vorbis",
     .copiesTrackFromStart = true,
     .takesAnySound = false,
     .holdsPieces = true,
     .soundtrackMuxer = "matroska",
     .soundtrackExtension = ".mka",
     .exactFrameTimes = false},
    {.container = C::mov,
     .extension = ".mov",
     .muxer = "mov",
     .muxerOptions = {},
     .standardCodec = VideoCodec::h264,
     .soundEncoder = {"-c:a", "pcm_s24le", "-ar", "48000", "-ac", "2"},
     .soundCodec = "pcm_s24le",
     .copiesTrackFromStart = false,
     .takesAnySound = false,
     .holdsPieces = true,
     .soundtrackMuxer = "matroska",
     .soundtrackExtension = ".mka",
     .exactFrameTimes = true},
    {.container = C::nut,
     .extension = ".nut",
     .muxer = "nut",
     .muxerOptions = {},
     .standardCodec = VideoCodec::h264,
     .soundEncoder = vorbis,
     .soundCodec = "vorbis",
     .copiesTrackFromStart = true,
     .takesAnySound = false,
     .holdsPieces = false,
     .soundtrackMuxer = "matroska",
     .soundtrackExtension = ".mka",
     .exactFrameTimes = true},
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

ChosenLevel levelProblemOrChoice(VideoCodec codec, int width, int height, int fps)
{
    const CodecRow& row = codecRow(codec);
    if (!row.levels)
        return {};
    if (auto level = levelFor(*row.levels, width, height, fps))
        return {level, std::nullopt};
    return {std::nullopt, noLevelProblem(*row.levels, width, height, fps)};
}
