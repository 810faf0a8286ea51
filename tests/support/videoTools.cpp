/*
 * Drives ffmpeg and ffprobe as child processes and parses the lines they print into numbers, maps
 * and hashes. Commands that only read a file go through runTool, which collects standard output
 * line by line; encodeFrames instead feeds pictures to the child's standard input through a
 * FrameWriter. Both end in finish, which waits for the child and fills the ToolRun. The probing
 * functions look only at the collected lines, so a tool that fails to start shows up there as an
 * empty or zero result.
 */
#include "support/videoTools.h"

#include "encoding/frameWriter.h"
#include "process/childProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <strings.h>

namespace fs = std::filesystem;

namespace {

// Shared ending of both ways to run a tool. An empty child means the start failed: started stays
// false and the start error takes the place of the child's last error line. Otherwise the child is
// waited for before its error line and collected output are taken.
ToolRun finish(std::optional<ChildProcess>& child, const std::string& error,
               std::vector<std::string>& lines)
{
    ToolRun run;
    if (!child) {
        run.lastErrorLine = error;
        return run;
    }
    run.started = true;
    run.status = describeExitStatus(child->wait());
    run.lastErrorLine = child->lastErrorLine();
    run.lines = std::move(lines);
    return run;
}

// The explicit file: protocol keeps ffmpeg from reading a colon in the path as the end of some
// other protocol's name.
std::string fileUrl(const fs::path& file)
{
    return "file:" + fs::absolute(file).string();
}

} // namespace

ToolRun runTool(const std::vector<std::string>& argv)
{
    // The callback below holds a reference to this vector, so it is declared before the child and
    // outlives it.
    std::vector<std::string> lines;
    ChildOptions options;
    options.pipeStdin = false;
    options.pipeStdout = true;
    options.onStdoutLine = [&](const std::string& line) { lines.push_back(line); };
    std::string error;
    std::optional<ChildProcess> child = ChildProcess::start(argv, options, error);
    return finish(child, error, lines);
}

// The first frame sets the size for the whole run, so every frame must have the same width and
// height and hold width * height * 4 bytes. Standard output is not collected here, so the result's
// lines stay empty. With no frames, no writer is made and the child is simply waited for.
ToolRun encodeFrames(const std::vector<std::string>& argv, const std::vector<Picture>& frames)
{
    std::vector<std::string> lines;
    std::string error;
    std::optional<ChildProcess> child = ChildProcess::start(argv, ChildOptions{}, error);
    if (child && !frames.empty()) {
        const int width = frames.front().width, height = frames.front().height;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        FrameWriter writer(child->stdinFd(), width, height);
        for (const Picture& frame : frames) {
            // A null buffer ends the feeding early; the child's status and last error line then
            // tell what happened.
            std::uint8_t* buffer = writer.acquire();
            if (!buffer)
                break;
            // Flips the picture: with a height of 720, row 0 is copied to row 719 and row 719 to
            // row 0.
            for (int row = 0; row < height; ++row)
                std::memcpy(buffer + (height - 1 - row) * rowBytes,
                            frame.rgba.data() + row * rowBytes, rowBytes);
            writer.submit();
        }
        // Has to come before the wait in finish, while the child's standard input is still in use.
        writer.finish();
    }
    return finish(child, error, lines);
}

std::map<std::string, std::string> probeStream(const fs::path& file, const std::string& stream)
{
    const ToolRun run =
        runTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                 "-show_streams", "-of", "default=noprint_wrappers=1", fileUrl(file)});
    std::map<std::string, std::string> entries;
    for (const std::string& line : run.lines) {
        // Splits at the first equals sign only, so "TAG:comment=a=b" gives the key "TAG:comment"
        // and the value "a=b". If a key comes twice, emplace keeps the first value.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            entries.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
}

void expectHdVideoTags(const std::map<std::string, std::string>& stream)
{
    const std::map<std::string, std::string> expected = {{"pix_fmt", "yuv420p"},
                                                         {"color_space", "bt709"},
                                                         {"color_primaries", "bt709"},
                                                         {"color_transfer", "bt709"},
                                                         {"color_range", "tv"}};
    // EXPECT_EQ does not stop the test, so one run reports every tag that differs, each with its
    // key; a missing tag is shown as "(none)".
    for (const auto& [key, value] : expected) {
        const auto found = stream.find(key);
        EXPECT_EQ(found == stream.end() ? "(none)" : found->second, value) << key;
    }
}

int streamCount(const fs::path& file, const std::string& kind)
{
    const ToolRun run = runTool({"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                                 "stream=index", "-of", "csv=p=0", fileUrl(file)});
    return static_cast<int>(std::count_if(run.lines.begin(), run.lines.end(),
                                          [](const std::string& line) { return !line.empty(); }));
}

std::string fileComment(const fs::path& file)
{
    // Matroska and WebM keep their tags' names in capitals.
    const ToolRun run = runTool({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                                 "default=noprint_wrappers=1", fileUrl(file)});
    // The prefix is 12 characters long, which is both the length compared without regard to case
    // and the offset where the text starts.
    for (const std::string& line : run.lines)
        if (strncasecmp(line.c_str(), "TAG:comment=", 12) == 0)
            return line.substr(12);
    return "";
}

std::string storedStreamHash(const fs::path& file, const std::string& stream)
{
    // Copying the codec data hashes the packets without decoding them, so a re-encoded stream
    // differs even if it sounds or looks the same. The returned line keeps the muxer's "MD5="
    // prefix.
    const ToolRun run = runTool({"ffmpeg", "-v", "error", "-i", fileUrl(file), "-map",
                                 "0:" + stream, "-c", "copy", "-f", "md5", "-"});
    return run.lines.empty() ? "" : run.lines.front();
}

namespace {

// Each pair is a presentation time and a duration in seconds. Lines without a comma are skipped;
// both fields must be numeric, as std::stod throws on other text.
std::vector<std::pair<double, double>> packetTimesAndLengths(const fs::path& file,
                                                             const std::string& stream)
{
    const ToolRun run =
        runTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                 "packet=pts_time,duration_time", "-of", "csv=p=0", fileUrl(file)});
    std::vector<std::pair<double, double>> packets;
    for (const std::string& line : run.lines) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        packets.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
    }
    // Packets arrive in decoding order, which differs from presentation order when a stream has
    // B-frames. streamSpan relies on the earliest one being first.
    std::sort(packets.begin(), packets.end());
    return packets;
}

} // namespace

std::vector<double> packetTimes(const fs::path& file, const std::string& stream)
{
    std::vector<double> times;
    for (const auto& [time, length] : packetTimesAndLengths(file, stream))
        times.push_back(time);
    return times;
}

double streamSpan(const fs::path& file, const std::string& stream)
{
    const auto packets = packetTimesAndLengths(file, stream);
    if (packets.empty())
        return 0;
    // The packet that starts last need not end last, so the end is the maximum over all of them.
    // Packets (0.5, 0.5) and (1.0, 0.5) end at 1.5 and span 1.0 s.
    double end = 0;
    for (const auto& [time, length] : packets)
        end = std::max(end, time + length);
    return end - packets.front().first;
}

double peakBitsInAnySecond(const fs::path& file, const std::string& stream)
{
    const ToolRun run =
        runTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                 "packet=dts_time,size", "-of", "csv=p=0", fileUrl(file)});
    std::vector<std::pair<double, double>> packets; // decoding time, bits
    for (const std::string& line : run.lines) {
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos)
            packets.emplace_back(std::stod(line.substr(0, comma)),
                                 8 * std::stod(line.substr(comma + 1)));
    }
    // The sliding window below needs rising times: packets enter at the back and leave from the
    // front.
    std::sort(packets.begin(), packets.end());
    double window = 0;
    double peak = 0;
    std::size_t first = 0;
    for (const auto& [time, bits] : packets) {
        // The newest packet is added before old ones are dropped, and its distance to itself is 0,
        // so first never passes it. At 30 fps, packet 30 at 1.0 s pushes out packet 0 but keeps
        // packet 1, leaving 30 packets. As the window lasts one second, its bits are already a
        // rate in bits per second.
        window += bits;
        // A microsecond's slack for the times' rounding: frame n + fps is the next second's.
        while (time - packets[first].first > 1.0 - 1e-6)
            window -= packets[first++].second;
        peak = std::max(peak, window);
    }
    return peak;
}

std::string decodeToRgb(const fs::path& file)
{
    // Raw pixels go through a temporary file beside the input, because runTool delivers standard
    // output as lines of text. The folder must therefore be writable, and a file already bearing
    // this name is overwritten and then removed.
    const fs::path decoded = fs::path(file).concat(".decoded.rgb");
    const ToolRun run =
        runTool({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-v", "error", "-i", fileUrl(file),
                 "-map", "0:v:0", "-vf", "scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
                 "-f", "rawvideo", fileUrl(decoded)});
    std::ifstream in(decoded, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(decoded);
    return bytes;
}

std::string rgbOf(const std::string& rgba)
{
    std::string rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    // Eight bytes of RGBA give bytes 0 to 2 and 4 to 6, six in all. The i + 3 bound drops an
    // incomplete last pixel and also copes with an empty string.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.append(rgba, i, 3);
    return rgb;
}
