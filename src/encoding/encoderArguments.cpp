#include "encoding/encoderArguments.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <iomanip>
#include <locale>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>;

void append(Arguments& arguments, std::initializer_list<std::string> more)
{
    arguments.insert(arguments.end(), more);
}

// Seconds to the microsecond, in plain digits whatever the locale: ffmpeg's time parser takes
// no exponent. (A stream in the classic locale, as GCC 10's to_chars has no floating point.)
std::string number(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(6) << value;
    std::string written = text.str();
    if (written.find('.') != std::string::npos) {
        written.erase(written.find_last_not_of('0') + 1);
        if (written.back() == '.')
            written.pop_back();
    }
    return written;
}

// The file: prefix makes ffmpeg take the rest as a path, even when the name holds a colon that
// would otherwise look like a protocol. When no absolute path can be made, fs::absolute returns an
// empty one and the path goes in as given.
std::string fileUrl(const fs::path& path)
{
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored);
    return "file:" + (absolute.empty() ? path : absolute).string();
}

Arguments commonStart()
{
    // -y: the output is a temporary file made beforehand, which ffmpeg must overwrite.
    return {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error"};
}

// A soundtrack already encoded holds just the cut, so it is read whole. For the track itself, -ss
// and -t must stand before -i: there they apply to this input, seeking in it and limiting what is
// read.
void addAudioInput(Arguments& arguments, const AudioCut& audio)
{
    if (audio.encoded) {
        append(arguments, {"-i", fileUrl(audio.track)});
        return;
    }
    append(arguments, {"-ss", number(audio.startSeconds), "-t", number(audio.durationSeconds), "-i",
                       fileUrl(audio.track)});
}

void addAudioCodec(Arguments& arguments, VideoContainer container, const AudioCut& audio)
{
    // With a container that copies from the start, a cut at 0 s is copied and one at 20 s is
    // encoded with the row's sound encoder.
    const ContainerRow& row = containerRow(container);
    // A copied stream can only start on a packet of the Ogg page the seek lands on, up to a page
    // before the cut, and the container then holds the picture back by as much.
    if (audio.encoded || (row.copiesTrackFromStart && audio.startSeconds == 0))
        append(arguments, {"-c:a", "copy"});
    else
        arguments.insert(arguments.end(), row.soundEncoder.begin(), row.soundEncoder.end());
}

// The chapters come last among the inputs, from their own metadata file.
void addChapterInput(Arguments& arguments, const std::vector<Chapter>& chapters)
{
    if (!chapters.empty())
        append(arguments, {"-f", "ffmetadata", "-i", chapterMetadataUrl(chapters)});
}

void addMaps(Arguments& arguments, const std::optional<AudioCut>& audio,
             const std::vector<Chapter>& chapters)
{
    // An explicit -map turns off ffmpeg's own choice of streams, so the sound needs a map too. The
    // picture is input 0 and the sound 1, which puts the chapters at 2 with sound and at 1
    // without.
    append(arguments, {"-map", "0:v:0"});
    if (audio)
        append(arguments, {"-map", "1:a:0"});
    // Named, or ffmpeg would copy those of the first input holding any: a piece that carries
    // the soundtrack holds the chapters of its own frames.
    if (!chapters.empty())
        append(arguments, {"-map_chapters", audio ? "2" : "1"});
}

// Closed groups of two seconds that start on a key frame, so pieces encoded apart join by
// stream copy, and a player can seek anywhere within two seconds.
void addGroupsOfPictures(Arguments& arguments, int fps)
{
    // At 60 frames a second, a group is 120 frames.
    const std::string length = std::to_string(fps * 2);
    append(arguments, {"-g", length, "-keyint_min", length, "-flags", "+cgop"});
}

// BT.709 matrix, limited range, tagged so: ffmpeg's default is the BT.601 matrix, untagged,
// which HD players decode as BT.709 and so shift greens. The frames are tagged too, as ProRes
// writes their tags, not the stream's, into each frame.
void addPixels(Arguments& arguments, const CodecRow& codec)
{
    if (!codec.bt709) {
        append(arguments, {"-pix_fmt", codec.pixelFormat});
        return;
    }
    // The order in the filter matters: scale converts the colours and format fixes the pixel
    // layout, while setparams only labels the result and so comes last. The options after it label
    // the stream.
    append(arguments,
           {"-vf",
            std::string("scale=out_color_matrix=bt709:out_range=tv,format=") + codec.pixelFormat +
                ",setparams=range=tv:color_primaries=bt709:color_trc=bt709:"
                "colorspace=bt709",
            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
            "-color_range", "tv"});
}

// The level declared, in the encoder's own option, and its caps on the rate given to the
// encoder's buffer model (VBV): a crf alone lets a dense scene take whatever it costs.
void addLevel(Arguments& arguments, std::size_t encoderStart, const CodecRow& codec,
              const CodecLevel& level)
{
    std::string value = codec.levelValue;
    value.replace(value.find("{level}"), std::string("{level}").size(), level.name);
    const auto option = std::find(arguments.begin() + std::ptrdiff_t(encoderStart), arguments.end(),
                                  codec.levelOption);
    if (option != arguments.end() && option + 1 != arguments.end())
        *(option + 1) += ":" + value;
    else
        append(arguments, {codec.levelOption, value});
    const RateCaps caps = rateCapsFor(*codec.levels, level);
    append(arguments,
           {"-maxrate", std::to_string(caps.maxRate), "-bufsize", std::to_string(caps.bufferSize),
            "-rc_init_occupancy", std::to_string(caps.initialFill)});
}

void addVideoCodec(Arguments& arguments, const EncodeSettings& settings)
{
    const CodecRow& codec = codecRow(settings.codec);
    const std::size_t encoderStart = arguments.size();
    arguments.insert(arguments.end(), codec.encoder.begin(), codec.encoder.end());
    if (codec.crf)
        append(arguments, {"-crf", std::to_string(settings.crf.value_or(codec.crf->standard))});
    if (settings.level && codec.levels)
        addLevel(arguments, encoderStart, codec, *settings.level);
    addGroupsOfPictures(arguments, settings.fps);
    addPixels(arguments, codec);
}

void addOutput(Arguments& arguments, VideoContainer container, const fs::path& output,
               const std::optional<AudioCut>& audio)
{
    const std::vector<std::string>& options = containerRow(container).muxerOptions;
    arguments.insert(arguments.end(), options.begin(), options.end());
    // After the inputs, -t limits the output instead. It is the only limit for an encoded
    // soundtrack, which is read without one.
    if (audio)
        append(arguments, {"-t", number(audio->durationSeconds)});
    // Naming the muxer keeps the format from depending on the output file's name.
    append(arguments, {"-f", formatName(container), fileUrl(output)});
}

void addComment(Arguments& arguments, const std::string& comment)
{
    if (!comment.empty())
        append(arguments, {"-metadata", "comment=" + comment});
}

bool isFiniteAndNotNegative(double value)
{
    // Infinity would pass the comparison alone, and number would then write it as a word instead
    // of digits.
    return std::isfinite(value) && value >= 0;
}

} // namespace

std::optional<VideoContainer> containerForPath(const fs::path& path)
{
    std::string extension = path.extension().string();
    // path.extension() keeps its dot, so ".MP4" is looked up as ".mp4". The letter goes through
    // unsigned char because std::tolower is undefined for negative values, which a plain char can
    // hold for letters outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    for (const ContainerRow& row : videoContainers())
        if (extension == row.extension)
            return row.container;
    return std::nullopt;
}

std::string formatName(VideoContainer container)
{
    return containerRow(container).muxer;
}

// Gives the first problem found, or nothing when the settings can be used. The size and rate are
// known to be positive before formatProblem looks at the codec and container.
std::optional<std::string> settingsProblem(const EncodeSettings& settings)
{
    if (settings.width <= 0 || settings.height <= 0)
        return "the picture size " + std::to_string(settings.width) + "x" +
               std::to_string(settings.height) + " is not positive";
    if (settings.fps <= 0)
        return "the frame rate " + std::to_string(settings.fps) + " is not positive";
    if (auto problem = formatProblem(settings.container, settings.codec, settings.crf,
                                     settings.width, settings.height))
        return problem;
    if (settings.audio && (!isFiniteAndNotNegative(settings.audio->startSeconds) ||
                           !isFiniteAndNotNegative(settings.audio->durationSeconds)))
        return "the soundtrack's start and length must be numbers, not negative";
    // Zero is allowed: encoderArguments then leaves -threads out and ffmpeg decides.
    if (settings.threads < 0)
        return "the thread count " + std::to_string(settings.threads) + " is negative";
    return std::nullopt;
}

std::vector<std::string> encoderArguments(const EncodeSettings& settings)
{
    Arguments arguments = commonStart();
    // Raw video has no header, so layout, size and rate must be given before -i. Each frame on the
    // pipe is width x height x 4 bytes: 8,294,400 at 1920x1080.
    append(arguments, {"-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                       std::to_string(settings.width) + "x" + std::to_string(settings.height),
                       "-framerate", std::to_string(settings.fps), "-i", "pipe:0"});
    // The sound must be added before the chapters, or the input numbers in addMaps would point at
    // the wrong files.
    if (settings.audio)
        addAudioInput(arguments, *settings.audio);
    addChapterInput(arguments, settings.chapters);
    addMaps(arguments, settings.audio, settings.chapters);
    addVideoCodec(arguments, settings);
    if (settings.audio)
        addAudioCodec(arguments, settings.container, *settings.audio);
    if (settings.threads > 0)
        append(arguments, {"-threads", std::to_string(settings.threads)});
    addComment(arguments, settings.comment);
    addOutput(arguments, settings.container, settings.output, settings.audio);
    return arguments;
}

std::vector<std::string> encoderEnvironment(const EncodeSettings& settings)
{
    return codecRow(settings.codec).environment;
}

std::vector<std::string> joinArguments(const fs::path& listFile, const fs::path& output,
                                       VideoContainer container,
                                       const std::optional<AudioCut>& audio,
                                       const std::string& comment,
                                       const std::vector<Chapter>& chapters)
{
    Arguments arguments = commonStart();
    // -safe 0: the list names pieces by absolute path, which the demuxer otherwise refuses.
    append(arguments, {"-f", "concat", "-safe", "0", "-i", fileUrl(listFile)});
    if (audio)
        addAudioInput(arguments, *audio);
    addChapterInput(arguments, chapters);
    addMaps(arguments, audio, chapters);
    // The picture is copied packet by packet, not encoded again, which relies on the closed groups
    // addGroupsOfPictures asked for in each piece.
    append(arguments, {"-c:v", "copy"});
    if (audio)
        addAudioCodec(arguments, container, *audio);
    addComment(arguments, comment);
    addOutput(arguments, container, output, audio);
    return arguments;
}

std::vector<std::string> soundtrackArguments(const AudioCut& audio, VideoContainer container,
                                             const fs::path& output)
{
    Arguments arguments = commonStart();
    addAudioInput(arguments, audio);
    // The track is the only input here, so its number is 0, not the 1 that addMaps uses.
    append(arguments, {"-map", "0:a:0"});
    addAudioCodec(arguments, container, audio);
    append(arguments, {"-t", number(audio.durationSeconds), "-f",
                       containerRow(container).soundtrackMuxer, fileUrl(output)});
    return arguments;
}

std::string soundtrackExtension(VideoContainer container)
{
    return containerRow(container).soundtrackExtension;
}

// Describes the file soundtrackArguments wrote as a cut of its own. A cut of 10 s from 20 s
// becomes 10 s from 0, since the seek is already done; the true makes addAudioInput read the file
// whole and addAudioCodec copy it.
AudioCut soundtrackCutIn(const fs::path& encoded, const AudioCut& audio)
{
    return {encoded, 0.0, audio.durationSeconds, true};
}

namespace {

std::optional<std::string> listLine(const fs::path& piece, std::string& error)
{
    const std::string url = fileUrl(piece);
    // The list holds one entry a line, so a line break in a name would split its entry in two, and
    // the piece is refused instead.
    if (url.find_first_of("\n\r") != std::string::npos) {
        error = "cannot list the piece \"" + piece.string() + "\": its name holds a line break";
        return std::nullopt;
    }
    std::string line = "file '";
    // Within single quotes only the quote itself needs care: it's.mp4 is written as it'\''s.mp4.
    for (char letter : url) {
        if (letter == '\'')
            line += "'\\''"; // close the quote, an escaped quote, open again
        else
            line += letter;
    }
    return line + "'\n";
}

} // namespace

// Stops at the first piece that cannot be listed, with its name in the error and no partial text.
// No pieces at all give an empty text, which is not a failure.
std::optional<std::string> concatListText(const std::vector<fs::path>& pieces, std::string& error)
{
    std::string text;
    for (const fs::path& piece : pieces) {
        const std::optional<std::string> line = listLine(piece, error);
        if (!line)
            return std::nullopt;
        text += *line;
    }
    return text;
}

std::optional<std::string> timedConcatListText(const std::vector<ConcatPiece>& pieces,
                                               std::string& error)
{
    std::string text;
    for (const ConcatPiece& piece : pieces) {
        const std::optional<std::string> line = listLine(piece.file, error);
        if (!line)
            return std::nullopt;
        // Tested before writing, as number would turn a NaN into text the demuxer cannot read as a
        // time.
        if (!isFiniteAndNotNegative(piece.durationSeconds)) {
            error = "cannot list the piece \"" + piece.file.string() +
                    "\": its length is not a number of seconds";
            return std::nullopt;
        }
        // A duration line belongs to the file line before it, and the demuxer starts the next
        // piece after that length instead of the one it reads from the file. A piece of 2.5 s gets
        // "duration 2.5".
        text += *line + "duration " + number(piece.durationSeconds) + "\n";
    }
    return text;
}
