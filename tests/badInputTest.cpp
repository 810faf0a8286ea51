// The real program with one asset at a time replaced by something bad: each row says exactly what
// standard error (which also carries the log stream) shows, and the run must still end by itself
// with status 0, blocking on nothing.
#include "support/programRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A run with a bad asset is as short as a good one: start-up plus a one-second track.
constexpr double exitSeconds = 120;
constexpr double shortTrackSeconds = 1.0;

using Bytes = std::vector<std::uint8_t>;

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

Bytes randomBytes(std::size_t count)
{
    // A fixed seed: every run sees the same bytes, and so the same diagnostics.
    std::mt19937 generator(20240611);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::uint32_t crc32(const Bytes& bytes, std::size_t from)
{
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(Bytes& png, const char* type, const Bytes& data)
{
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    appendBigEndian(png, crc32(png, typeStart));
}

// An 8-bit RGBA PNG that declares width × height but carries the pixels of a single row at most:
// a header the decoder must judge before it allocates anything.
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    // A zlib stream with one stored block holding the filter byte of one empty row.
    appendChunk(png, "IDAT",
                {0x78, 0x01, 0x01, 0x01, 0x00, 0xfe, 0xff, 0x00, 0x00, 0x01, 0x00, 0x01});
    appendChunk(png, "IEND", {});
    return png;
}

Bytes firstHalfOf(const fs::path& path)
{
    const std::string whole = readFileText(path);
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
}

// One second of a 440 Hz tone as 16-bit PCM WAV: not Ogg, but a format the streamer plays.
Bytes waveTone(int seconds)
{
    const std::uint32_t rate = 44100;
    const std::uint32_t dataBytes = rate * 2 * static_cast<std::uint32_t>(seconds);
    Bytes wav;
    auto text = [&](const char* word) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(word[i]));
    };
    auto little = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            wav.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    text("RIFF");
    little(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    little(16, 4);
    little(1, 2); // PCM
    little(1, 2); // mono
    little(rate, 4);
    little(rate * 2, 4);
    little(2, 2);
    little(16, 2);
    text("data");
    little(dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes / 2; ++i)
        little(static_cast<std::uint32_t>(static_cast<std::int16_t>(
                   8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate))),
               2);
    return wav;
}

// A shader pair that meets the whole interface, each of the seven names declared and used.
const std::string goodVertexShader = R"(#version 330
uniform mat4 perspectiveMatrix;
uniform mat4 modelViewMatrix;
uniform vec3 rgbTint;
uniform float time;
in mat4 trMatrix;
in vec2 Position;
in vec2 Texcoord;
out vec2 uv;
out vec3 shade;
void main()
{
    uv = Texcoord;
    shade = vec3(0.5 + 0.5 * sin(time)) + rgbTint;
    gl_Position = perspectiveMatrix * modelViewMatrix * trMatrix * vec4(Position, 0.0, 1.0);
}
)";

const std::string goodFragmentShader = R"(#version 330
uniform sampler2D sprite;
in vec2 uv;
in vec3 shade;
out vec4 colour;
void main()
{
    vec4 texel = texture(sprite, uv);
    if (texel.a == 0.0)
        discard;
    colour = vec4(texel.rgb * shade, texel.a);
}
)";

// The good vertex shader with one interface name neither declared nor used: a constant of the
// same type stands in wherever it was read.
std::string vertexShaderWithout(const std::string& name, const std::string& standIn)
{
    const std::regex declaration("(uniform|in) \\w+ " + name + ";\n");
    return std::regex_replace(std::regex_replace(goodVertexShader, declaration, ""),
                              std::regex("\\b" + name + "\\b"), standIn);
}

struct BadInputCase
{
    std::string name; // the test's name
    const char* asset;
    // Replaces the asset in the working directory (and may write its partner shader).
    std::function<void(const AssetsCopy&)> make;
    // Standard error beyond the window's notices. "<compiler log>" stands for the GL compiler's
    // own lines, which are the driver's words, not the program's.
    std::string expectedError;
    // Set while the program still hangs, crashes or reads out of bounds on this row: the row is
    // skipped, saying why, until that is mended.
    const char* knownFault = nullptr;
};

void PrintTo(const BadInputCase& row, std::ostream* out)
{
    *out << row.name;
}

std::regex expectedPattern(const std::string& expected)
{
    const std::string token = "<compiler log>";
    std::string pattern;
    std::size_t from = 0;
    for (std::size_t at = expected.find(token);; at = expected.find(token, from)) {
        const std::string literal = expected.substr(from, at - from);
        pattern += std::regex_replace(literal, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        if (at == std::string::npos)
            break;
        pattern += R"((0:[0-9]+\([0-9]+\): [^\n]*\n)+)";
        from = at + token.size();
    }
    return std::regex(pattern);
}

class BadInput : public ::testing::TestWithParam<BadInputCase>
{
};

TEST_P(BadInput, IsReportedOnTheRightStreamAndTheRunEndsWithStatusZero)
{
    const BadInputCase& row = GetParam();
    if (row.knownFault != nullptr)
        GTEST_SKIP() << row.knownFault;
    XvfbServer server;
    AssetsCopy assets;
    if (std::string(row.asset) != "velmorine.ogg")
        assets.shortenMusic(shortTrackSeconds);
    fs::remove_all(assets / row.asset);
    row.make(assets);

    RunningProgram demo(server, assets.path());
    ASSERT_TRUE(demo.waitForExit(exitSeconds)) << "still running: the program blocked or hung";
    ASSERT_TRUE(demo.exitedNormally()) << "killed by a signal\n" << demo.standardError();
    EXPECT_EQ(demo.exitCode(), 0);
    const std::string error = withoutWindowNotices(demo.standardError());
    EXPECT_TRUE(std::regex_match(error, expectedPattern(row.expectedError)))
        << "standard error:\n"
        << error << "expected:\n"
        << row.expectedError;
}

std::function<void(const AssetsCopy&)> writing(const char* asset, const Bytes& bytes)
{
    return [asset, bytes](const AssetsCopy& assets) { writeBytes(assets / asset, bytes); };
}

std::function<void(const AssetsCopy&)> missing()
{
    return [](const AssetsCopy&) {};
}

std::function<void(const AssetsCopy&)> directory(const char* asset)
{
    return [asset](const AssetsCopy& assets) { fs::create_directory(assets / asset); };
}

// Nothing ever writes to it: opening it for reading the ordinary way waits for ever.
std::function<void(const AssetsCopy&)> fifo(const char* asset)
{
    return
        [asset](const AssetsCopy& assets) { ASSERT_EQ(mkfifo((assets / asset).c_str(), 0644), 0); };
}

// The bad shader text, and the other stage from the good pair so that only this one fails.
std::function<void(const AssetsCopy&)> shaderPair(const char* asset, const std::string& text)
{
    return [asset, text](const AssetsCopy& assets) {
        const bool vertex = std::string(asset) == "vertex_shd.vert";
        writeText(assets / "vertex_shd.vert", vertex ? text : goodVertexShader);
        writeText(assets / "frag_shd.frag", vertex ? goodFragmentShader : text);
    };
}

std::string randomText()
{
    const Bytes bytes = randomBytes(4096);
    return std::string(bytes.begin(), bytes.end());
}

const std::string notFound = "Either vertex-, fragment or geometry shader file not found.\n";

std::vector<BadInputCase> shaderRows(const char* asset, const char* label, const char* shaderName)
{
    const std::string shaderLines = std::string("Shader ") + shaderName + "\r\n<compiler log>\n";
    // The link of a program with an uncompiled stage fails, and so does its validation.
    const std::string linkLines =
        "Program 3 link error: error: linking with uncompiled/unspecialized "
        "shader\nError validating shader 3\n";
    const std::string brokenText = std::regex_replace(
        std::string(asset) == "vertex_shd.vert" ? goodVertexShader : goodFragmentShader,
        std::regex("void main\\(\\)"), "void main(");
    const std::string prefix = label;
    return {
        {prefix + "Missing", asset, missing(), notFound},
        {prefix + "Empty", asset, writing(asset, {}), notFound},
        {prefix + "ADirectory", asset, directory(asset), notFound},
        {prefix + "AFifo", asset, fifo(asset), notFound},
        {prefix + "RandomBytes", asset, shaderPair(asset, randomText()), shaderLines + linkLines},
        {prefix + "ASyntaxError", asset, shaderPair(asset, brokenText), shaderLines + linkLines},
    };
}

std::vector<BadInputCase> interfaceRows()
{
    // Each stand-in has the type of the name it replaces. trMatrix's is all zeros, which folds
    // every sprite to nothing: the identity would stack all 100,000 in front of the camera, and
    // a software renderer takes minutes for one such frame.
    const std::vector<std::pair<const char*, const char*>> names = {
        {"perspectiveMatrix", "mat4(1.0)"}, {"modelViewMatrix", "mat4(1.0)"},
        {"rgbTint", "vec3(1.0, 0.0, 0.0)"}, {"time", "0.5"},
        {"trMatrix", "mat4(0.0)"},          {"Position", "vec2(0.0)"},
        {"Texcoord", "vec2(0.0)"}};
    std::vector<BadInputCase> rows;
    for (const auto& [name, standIn] : names)
        rows.push_back({std::string("ShadersWithout_") + name, "vertex_shd.vert",
                        shaderPair("vertex_shd.vert", vertexShaderWithout(name, standIn)),
                        // Locations that are not active are -1, and GL ignores what goes to them.
                        ""});
    return rows;
}

std::vector<BadInputCase> imageRows(const char* asset, const char* label)
{
    const std::string failed = std::string("Failed to load image \"") + asset + "\". Reason: ";
    const std::string prefix = label;
    return {
        {prefix + "Missing", asset, missing(), failed + "Unable to open file\n"},
        {prefix + "Empty", asset, writing(asset, {}),
         failed + "Image not of any known type, or corrupt\n"},
        {prefix + "ADirectory", asset, directory(asset), failed + "Not a regular file\n"},
        {prefix + "AFifo", asset, fifo(asset), failed + "Not a regular file\n"},
        {prefix + "RandomBytes", asset, writing(asset, randomBytes(4096)),
         failed + "Image not of any known type, or corrupt\n"},
        {prefix + "TruncatedPng", asset,
         writing(asset, firstHalfOf(fs::path(KALEIDOR_ASSETS_DIR) / asset)),
         failed + "Corrupt PNG\n"},
        // 100000 × 100000 RGBA would be 40 GB: refused from the header alone.
        {prefix + "DeclaringTenBillionPixels", asset, writing(asset, pngDeclaring(100000, 100000)),
         failed + "Image too large to decode\n"},
        {prefix + "DeclaringAWidthOverTheDecodersLimit", asset,
         writing(asset, pngDeclaring((1u << 24) + 1, 1)), failed + "Very large image (corrupt?)\n"},
    };
}

std::vector<BadInputCase> musicRows()
{
    const char* asset = "velmorine.ogg";
    const std::string cannotOpen = "Failed to open sound file \"velmorine.ogg\" ";
    // Playing a stream that never opened is refused, so the first frame is the last.
    const std::string refused = "Failed to play audio stream: sound parameters have not been "
                                "initialized (call initialize() first)\n";
    const std::string notSupported = cannotOpen + "(format not supported)\n" + refused;
    const std::string notRegular = cannotOpen + "(not a regular file)\n";
    const std::string credits = readFileText(fs::path(KALEIDOR_ASSETS_DIR) / "authors.png");
    return {
        {"MusicMissing", asset, missing(), cannotOpen + "(couldn't open stream)\n" + refused},
        {"MusicEmpty", asset, writing(asset, {}), notSupported},
        {"MusicADirectory", asset, directory(asset), notRegular},
        {"MusicAFifo", asset, fifo(asset), notRegular},
        {"MusicRandomBytes", asset, writing(asset, randomBytes(4096)), notSupported},
        {"MusicAPngImage", asset, writing(asset, Bytes(credits.begin(), credits.end())),
         notSupported},
        // Not Ogg, but audio the streamer knows by its content: it plays, and the run with it.
        {"MusicAWaveFile", asset, writing(asset, waveTone(1)), ""},
    };
}

std::vector<BadInputCase> allRows()
{
    std::vector<BadInputCase> rows;
    for (auto part : {shaderRows("vertex_shd.vert", "VertexShader", "1"),
                      shaderRows("frag_shd.frag", "FragmentShader", "2"), interfaceRows(),
                      imageRows("pallo1.png", "BallImage"),
                      imageRows("authors.png", "CreditsImage"), musicRows()})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Assets, BadInput, ::testing::ValuesIn(allRows()),
                         [](const auto& info) { return info.param.name; });

} // namespace
