#pragma once

#include "encoding/videoChapters.h"
#include "encoding/videoFormats.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the encoder (the ffmpeg program) is told to do, as argv: never through a shell, and with
// every outside name passed as "file:/absolute/path", so a name like "pipe:1", "http://x" or
// "-y" is read neither as a protocol nor as an option.

// By the extension, in any case: .mp4, .mkv, .webm, .mov, .nut.
std::optional<VideoContainer> containerForPath(const std::filesystem::path& path);
// The muxer's name, as "-f" takes it: "mp4", "matroska", "webm", "mov", "nut".
std::string formatName(VideoContainer container);

// A stretch of the soundtrack: it plays from startSeconds for durationSeconds. An encoded cut is
// a file of that stretch alone, already in the container's codec, which is copied as it is.
struct AudioCut
{
    std::filesystem::path track;
    double startSeconds;
    double durationSeconds;
    bool encoded = false;
};

struct EncodeSettings
{
    std::filesystem::path output;
    VideoContainer container;
    int width;
    int height;
    int fps;
    VideoCodec codec; // one the container takes
    std::optional<AudioCut> audio;
    int threads = 0;             // 0: ffmpeg decides
    std::string comment = {};    // the file's comment tag, when not empty
    std::optional<int> crf = {}; // the codec's standard one when not given
    std::vector<Chapter> chapters = {};
    // The level the stream declares, with its rate caps given to the encoder; nothing: the
    // encoder's own choice (a codec without levels has none).
    std::optional<CodecLevel> level = {};
};

// One line saying why these settings cannot be encoded (a size or rate that is not positive, an
// odd size, which subsampled chroma cannot take, a size below the codec's smallest, a codec the
// container does not take, a crf off the codec's scale or for a codec with none, a cut that is
// negative or not a number), or nullopt when they can.
std::optional<std::string> settingsProblem(const EncodeSettings& settings);

// ffmpeg reading raw RGBA frames, top row first, from its stdin and writing the video (with the
// audio cut when there is one) to settings.output. The video's length wins: the output is cut to
// the audio's durationSeconds, which should be the video's.
std::vector<std::string> encoderArguments(const EncodeSettings& settings);
// "NAME=value" entries the encoder of these settings runs with beside the program's own.
std::vector<std::string> encoderEnvironment(const EncodeSettings& settings);

// ffmpeg joining pieces listed in listFile (see concatListText) by stream copy into output, with
// the audio cut added, encoded or copied as encoderArguments does, the comment tag when it is
// not empty, and the chapters given, never those of a piece.
std::vector<std::string>
joinArguments(const std::filesystem::path& listFile, const std::filesystem::path& output,
              VideoContainer container, const std::optional<AudioCut>& audio,
              const std::string& comment = {}, const std::vector<Chapter>& chapters = {});

// ffmpeg encoding the audio cut alone into `output`, in the codec encoderArguments would give it
// in a video of that container, so that a join can copy it while the video is still being
// rendered: AAC in an .m4a for mp4, PCM in Matroska audio (.mka) for mov, else Vorbis (or the
// track's own packets from its start) in .mka. Its `encoded` cut, for the join, is soundtrackCutIn.
std::vector<std::string> soundtrackArguments(const AudioCut& audio, VideoContainer container,
                                             const std::filesystem::path& output);
std::string soundtrackExtension(VideoContainer container);
AudioCut soundtrackCutIn(const std::filesystem::path& encoded, const AudioCut& audio);

// The concat demuxer's list: one "file 'file:/abs/path'" line per piece, quotes escaped. A path
// holding a line break is refused with one line in `error`. Right for pieces that record their
// own length (mp4, mkv); for nut pieces use timedConcatListText.
std::optional<std::string> concatListText(const std::vector<std::filesystem::path>& pieces,
                                          std::string& error);

// A piece and how long it plays. Nut records no length, and the concat demuxer then takes the
// last frame's time for it, so each nut piece would overlap the next by one frame.
struct ConcatPiece
{
    std::filesystem::path file;
    double durationSeconds;
};

// As concatListText, with a "duration" line after each piece.
std::optional<std::string> timedConcatListText(const std::vector<ConcatPiece>& pieces,
                                               std::string& error);
