#pragma once

#include "encoding/codecLevels.h"

#include <optional>
#include <string>
#include <vector>

// The codecs and containers a capture writes, each described once as a row of a table: the
// encoder's arguments, the checks and the messages walk the rows and never ask for one by name.

enum class VideoCodec { h264, hevc, av1, vp9, prores, dnxhr, ffv1 };

enum class VideoContainer {
    mp4,  // for players and video sites
    mkv,  // any codec
    webm, // for browsers
    mov,  // for editing tools
    nut,  // for the pieces of a parallel capture in FFV1
};

// A constant-quality scale: lower is better and bigger.
struct CrfScale
{
    int lowest;
    int highest;
    int standard; // when --crf is not given
};

// What one capture worker holds at its peak with this encoder, the rendering included, as the
// benchmark measures it (--worker-memory): a fixed part, bytes per pixel of the frame at one
// render and encoder thread, and bytes per pixel for each thread more.
struct WorkerMemory
{
    double fixedMegabytes = 0;
    double bytesPerPixel = 0;
    double bytesPerPixelEachThreadMore = 0;
};

struct CodecRow
{
    VideoCodec codec;
    const char* name;                 // as --codec takes it
    std::vector<std::string> encoder; // -c:v and its options, all but the crf
    std::optional<CrfScale> crf;      // nothing: the codec has no such scale
    const char* pixelFormat;
    // Converted to YUV with the BT.709 matrix in limited range and tagged so; otherwise the RGB
    // is kept as it is.
    bool bt709;
    const char* profile; // as ffprobe names the profile written
    std::vector<VideoContainer> containers;
    // Where the pieces of a capture go when the output's container holds no pieces.
    VideoContainer pieceContainer;
    std::vector<std::string> environment = {}; // "NAME=value" for the encoder's process
    int smallestWidth = 2;
    int smallestHeight = 2;
    // The levels every capture in it declares (nothing: the codec declares none), and how its
    // encoder is told the one chosen: levelValue, where "{level}" stands for the level's name,
    // joined with ':' to the key=value list of levelOption when the encoder's options hold it,
    // else given as levelOption's value.
    const LevelTable* levels = nullptr;
    const char* levelOption = nullptr;
    const char* levelValue = nullptr;
    WorkerMemory workerMemory = {};
};

struct ContainerRow
{
    VideoContainer container;
    const char* extension; // ".mp4"
    const char* muxer;     // as "-f" takes it
    std::vector<std::string> muxerOptions;
    VideoCodec standardCodec; // when --codec is not given
    // How the soundtrack is encoded into it, and the codec that makes.
    std::vector<std::string> soundEncoder;
    const char* soundCodec;
    // The soundtrack's own Vorbis goes in as it is when its cut starts at the track's start.
    bool copiesTrackFromStart;
    // Sound of any codec goes in, as a join copies it from a piece.
    bool takesAnySound;
    // Pieces in it join into it by stream copy, and its frame times survive the join.
    bool holdsPieces;
    // The soundtrack encoded alone for a join into it: muxer and extension.
    const char* soundtrackMuxer;
    const char* soundtrackExtension;
    // Its time base holds 1/fps exactly: Matroska and WebM count in milliseconds.
    bool exactFrameTimes;
};

const std::vector<CodecRow>& videoCodecs();
const std::vector<ContainerRow>& videoContainers();

const CodecRow& codecRow(VideoCodec codec);
const ContainerRow& containerRow(VideoContainer container);
std::optional<VideoCodec> codecNamed(const std::string& name);

bool containerTakes(VideoContainer container, VideoCodec codec);
// "h264, hevc or av1": the codecs a container takes, as --codec names them.
std::string codecNamesFor(VideoContainer container);
// "h264, hevc, av1 and vp9": the codecs with a crf scale.
std::string codecNamesWithCrf();
// "h264, hevc, av1, vp9, prores, dnxhr or ffv1".
std::vector<std::string> codecNames();

// One line saying why the codec cannot be written into the container at that crf (nothing: the
// codec's standard one) and size, or nothing when it can: a container that does not take the
// codec, a crf off the codec's scale or for a codec with none, an odd size where the chroma is
// subsampled, a size below the codec's smallest.
std::optional<std::string> formatProblem(VideoContainer container, VideoCodec codec,
                                         std::optional<int> crf, int width, int height);

// The level a capture in the codec declares at that size and rate (nothing for a codec without
// levels), or one line saying that none holds them.
struct ChosenLevel
{
    std::optional<CodecLevel> level;
    std::optional<std::string> problem;
};
ChosenLevel levelProblemOrChoice(VideoCodec codec, int width, int height, int fps);
