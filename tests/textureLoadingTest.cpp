/*
 * Checks loadTexture against real GL state and against a recorded list of GL calls. Tests write
 * small images into a scratch directory, load them, then read sizes, parameters and texels back
 * from the texture the loader leaves bound on unit 0; the reading helpers rely on that binding.
 * Failure cases compare the exact line on sf::err() and expect the GL state to stay as it was.
 * Pixel patterns are functions of x and y, so the same function writes the image and predicts the
 * result. The last test instead runs the whole demo on its own X server and reads its output and
 * GL trace.
 */
#include "render/textureLoading.h"

#include "support/glCallRecorder.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"
#include "support/programRun.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/System/Err.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Pixels = std::vector<std::uint8_t>;
using PixelAt = std::function<sf::Color(unsigned x, unsigned y)>;

// A fresh directory for the images a test writes; removed when it goes.
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string; directory is set from it only after success.
        std::string pattern = (fs::temp_directory_path() / "kaleidor-textures-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        directory = pattern;
    }
    ~ScratchDirectory()
    {
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Joins the path without creating anything, which is how the missing-file case gets a path to
    // nowhere.
    std::string operator/(const std::string& name) const { return (directory / name).string(); }

private:
    fs::path directory;
};

// Everything written on sf::err() while it lives.
class SfmlErrCapture
{
public:
    // rdbuf() installs the new buffer and returns the old one, which the destructor puts back
    // before captured is destroyed. Nested captures must therefore end in reverse order.
    SfmlErrCapture() : saved(sf::err().rdbuf(captured.rdbuf())) {}
    ~SfmlErrCapture() { sf::err().rdbuf(saved); }
    SfmlErrCapture(const SfmlErrCapture&) = delete;
    SfmlErrCapture& operator=(const SfmlErrCapture&) = delete;

    std::string text() const { return captured.str(); }

private:
    // Must stay declared before saved: members are initialised in this order, and the initialiser
    // of saved already hands out this stream's buffer.
    std::ostringstream captured;
    std::streambuf* saved;
};

sf::Image makeImage(unsigned width, unsigned height, const PixelAt& pixelAt)
{
    sf::Image image;
    image.create(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.setPixel(x, y, pixelAt(x, y));
    return image;
}

// SFML picks the file format from the extension, so name has to end in .png. A failed write
// throws, because a gtest ASSERT cannot be used in a function that returns a value.
std::string writePng(const ScratchDirectory& scratch, const std::string& name, unsigned width,
                     unsigned height, const PixelAt& pixelAt)
{
    const std::string path = scratch / name;
    if (!makeImage(width, height, pixelAt).saveToFile(path))
        throw std::runtime_error("could not write " + path);
    return path;
}

std::string writeBytes(const ScratchDirectory& scratch, const std::string& name,
                       const std::string& bytes)
{
    const std::string path = scratch / name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned. An existing file of that name is overwritten.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Pixels pixelsOf(const sf::Image& image)
{
    const std::uint8_t* first = image.getPixelsPtr();
    // Starting with size_t makes the whole product size_t, and the rows follow each other without
    // padding. The image must have pixels: an empty one gives a null pointer and a line on
    // sf::err().
    return Pixels(first, first + std::size_t{4} * image.getSize().x * image.getSize().y);
}

// Distinct red, green, blue and alpha for every pixel of a small image, alpha 0 included.
sf::Color distinctPixel(unsigned x, unsigned y)
{
    // Rows are 16 apart, so x must stay below 16 for pixels to differ. Pixel (4, 2) has i = 36 and
    // becomes red 118, green 20, blue 253 and alpha 720 mod 256 = 208; pixel (0, 0) is the one
    // with alpha 0.
    const auto i = static_cast<std::uint8_t>(y * 16 + x);
    return sf::Color(static_cast<std::uint8_t>(10 + 3 * i), static_cast<std::uint8_t>(200 - 5 * i),
                     static_cast<std::uint8_t>(7 * i + 1), static_cast<std::uint8_t>(20 * i));
}

// The mean of each channel over the image, as a fully generated mipmap chain ends with it.
std::array<double, 4> averageOf(unsigned width, unsigned height, const PixelAt& pixelAt)
{
    std::array<double, 4> sum{};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const sf::Color colour = pixelAt(x, y);
            sum = {sum[0] + colour.r, sum[1] + colour.g, sum[2] + colour.b, sum[3] + colour.a};
        }
    for (double& channel : sum)
        channel /= width * height;
    return sum;
}

std::uint32_t crc32Of(const std::string& bytes)
{
    // The bitwise, low-bit-first CRC-32 that PNG chunks carry. Empty input leaves the start value,
    // whose complement is 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in for set bits without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value)
{
    // The braces build a string of exactly four characters, zero bytes included: 100000 is
    // 0x000186A0 and gives 00 01 86 A0.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    // The length counts the data alone, while the checksum covers type and data. An IHDR chunk
    // with its 13 data bytes thus takes 4 + 4 + 13 + 4 = 25 bytes.
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           bigEndian(crc32Of(type + data));
}

// A well-formed PNG whose header declares width x height RGBA pixels, with one tiny data block.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height)
{
    const std::string signature = "\x89PNG\r\n\x1a\n";
    // 8 bits per channel and colour type 6, which is RGBA. The explicit length 5 is needed because
    // the literal holds zero bytes, at the first of which a plain conversion to string would stop.
    const std::string header =
        bigEndian(width) + bigEndian(height) + std::string("\x08\x06\0\0\0", 5);
    const std::string zlibOfOneZeroByte("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    return signature + pngChunk("IHDR", header) + pngChunk("IDAT", zlibOfOneZeroByte) +
           pngChunk("IEND", "");
}

GLint integerState(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Reads from the texture bound on the active unit. A level that was never specified reports width
// 0, which is how the tests find the end of a mipmap chain.
GLint levelParameter(GLint level, GLenum name)
{
    GLint value = 0;
    testGl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

GLint textureParameter(GLenum name)
{
    GLint value = 0;
    testGl.glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// The texels of one level of the texture bound to GL_TEXTURE_2D, top row first.
Pixels levelPixels(GLint level)
{
    // Four bytes per texel make each row a multiple of 4 bytes long, so the GL's default pack
    // alignment adds no padding, even for a width of 1 or 3.
    Pixels texels(std::size_t{4} * levelParameter(level, GL_TEXTURE_WIDTH) *
                  levelParameter(level, GL_TEXTURE_HEIGHT));
    testGl.glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// GoogleTest builds a new fixture object for each test, so fixed file names such as "picture.png"
// cannot clash between tests.
class TextureLoadingTest : public GlTest
{
protected:
    ScratchDirectory scratch;
};

struct RoundTripCase
{
    const char* why;
    unsigned width;
    unsigned height;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failing case is listed as raw bytes.
void PrintTo(const RoundTripCase& roundTripCase, std::ostream* out)
{
    *out << roundTripCase.why;
}

// The parameter comes in through WithParamInterface because the fixture base already is a
// GoogleTest test class; TestWithParam would bring in a second one.
class TextureRoundTripTest : public TextureLoadingTest,
                             public ::testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(TextureRoundTripTest, LevelZeroHoldsTheImageTexelForTexelTopRowFirst)
{
    const auto [why, width, height] = GetParam();
    const std::string path = writePng(scratch, "picture.png", width, height, distinctPixel);

    const GLuint texture = loadTexture(path);

    ASSERT_NE(texture, failedTexture) << why;
    // The level queries below read whatever is bound, so this check is what ties their answers to
    // the returned texture.
    EXPECT_EQ(integerState(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture)) << why;
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), static_cast<GLint>(width)) << why;
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), static_cast<GLint>(height)) << why;
    for (GLenum channelSize :
         {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE})
        EXPECT_EQ(levelParameter(0, channelSize), 8) << why << ": 8 bits per channel";
    // Built from the pattern rather than from the decoded file, row by row from the top. For 3 x 2
    // that is 24 bytes, with pixel (0, 1) starting at byte 12.
    Pixels expected;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const sf::Color colour = distinctPixel(x, y);
            expected.insert(expected.end(), {colour.r, colour.g, colour.b, colour.a});
        }
    EXPECT_EQ(levelPixels(0), expected) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TextureRoundTripTest,
    ::testing::Values(RoundTripCase{"3 x 2: a width that is not a multiple of 4", 3, 2},
                      RoundTripCase{"5 x 3: odd width and height, alpha 0 keeps its colour", 5, 3},
                      RoundTripCase{"1 x 1: a single texel", 1, 1},
                      RoundTripCase{"1 x 4: a single column", 1, 4}));

TEST_F(TextureLoadingTest, TheMipmapChainIsGeneratedDownToOneTexel)
{
    // Even steps from pixel to pixel make every 2 x 2 average whole, so level 1 is predictable.
    const auto gradient = [](unsigned x, unsigned y) {
        // The factors keep a 64 x 64 image within a byte: 4 * 63 = 252, 2 * (63 + 63) = 252, and
        // alpha falls no lower than 255 - 126 = 129. A wrapped value would spoil the averages.
        return sf::Color(static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(4 * y),
                         static_cast<std::uint8_t>(2 * (x + y)),
                         static_cast<std::uint8_t>(255 - 2 * x));
    };
    const GLuint texture = loadTexture(writePng(scratch, "gradient.png", 64, 64, gradient));
    ASSERT_NE(texture, failedTexture);

    // 64 halves to 32, 16, 8, 4, 2 and 1, so the last level is 6.
    for (GLint level = 0; level <= 6; ++level) {
        EXPECT_EQ(levelParameter(level, GL_TEXTURE_WIDTH), 64 >> level) << "level " << level;
        EXPECT_EQ(levelParameter(level, GL_TEXTURE_HEIGHT), 64 >> level) << "level " << level;
    }
    EXPECT_EQ(levelParameter(7, GL_TEXTURE_WIDTH), 0) << "the chain ends at 1 x 1";

    const Pixels levelOne = levelPixels(1);
    ASSERT_EQ(levelOne.size(), std::size_t{4} * 32 * 32);
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x) {
            const std::uint8_t* texel = &levelOne[4 * (y * 32 + x)];
            // Texel x covers source columns 2x and 2x + 1. For x = 1 those have red 8 and 12,
            // average 10 = 8 * 1 + 2, and alpha 251 and 249, average 250 = 255 - 4 - 1. The
            // tolerance of 1 leaves the driver room to round.
            const std::array<int, 4> blockAverage = {8 * int(x) + 2, 8 * int(y) + 2,
                                                     4 * int(x + y) + 2, 255 - 4 * int(x) - 1};
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(texel[channel], blockAverage[channel], 1)
                    << "level 1 texel " << x << "," << y << " channel " << channel;
        }

    const Pixels levelSix = levelPixels(6);
    ASSERT_EQ(levelSix.size(), 4u);
    // Wider tolerance than at level 1, because rounding may add up over six reductions. Red should
    // come out near 4 * 31.5 = 126.
    const std::array<double, 4> imageAverage = averageOf(64, 64, gradient);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(levelSix[channel], imageAverage[channel], 3) << "channel " << channel;
}

// Draws the whole viewport with textureLod(the texture on unit 0, uv, lod) and reads one pixel.
class SampledTextureTest : public TextureLoadingTest
{
protected:
    void SetUp() override
    {
        TextureLoadingTest::SetUp();
        // Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3): one triangle that covers the
        // whole viewport and needs no vertex buffer.
        const char* vertexSource = R"(#version 330
            void main() {
                vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
                gl_Position = vec4(corner, 0.0, 1.0);
            })";
        // textureLod takes the level from the uniform, so the test and not the screen-space
        // derivatives chooses it. The sampler is never set and keeps its initial value 0, the unit
        // on which loadTexture leaves its texture.
        const char* fragmentSource = R"(#version 330
            uniform sampler2D picture;
            uniform vec3 uvAndLod;
            out vec4 colour;
            void main() { colour = textureLod(picture, uvAndLod.xy, uvAndLod.z); })";
        program = glCreateProgram();
        for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vertexSource},
                                    std::pair{GL_FRAGMENT_SHADER, fragmentSource}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
        }
        glLinkProgram(program);
        // Compile results are not queried one by one: a shader that failed to compile makes the
        // link fail. A fatal failure in SetUp also keeps the test body from running.
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);
        // It holds no attributes, but a core profile context refuses to draw without a vertex
        // array bound.
        glGenVertexArrays(1, &vertexArray);
    }

    // Red, green and blue only: the window's framebuffer need not keep alpha.
    std::array<int, 3> sample(float u, float v, float lod)
    {
        // Samples the texture bound on unit 0, so call it after the load in question and before
        // the next one. The coordinates are uniforms, so the whole viewport gets one colour and a
        // single pixel is enough to read.
        glUseProgram(program);
        glUniform3f(glGetUniformLocation(program, "uvAndLod"), u, v, lod);
        glBindVertexArray(vertexArray);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 1);
        glUseProgram(0);
        std::array<std::uint8_t, 4> pixel{};
        testGl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return {pixel[0], pixel[1], pixel[2]};
    }

private:
    GLuint program = 0;
    GLuint vertexArray = 0;
};

TEST_F(SampledTextureTest, LoadedTexturesAreCompleteForTheMipmappedMinificationFilter)
{
    // An incomplete texture samples as black, so each expected colour is kept well away from it.
    const GLuint single = loadTexture(writePng(
        scratch, "single.png", 1, 1, [](unsigned, unsigned) { return sf::Color(200, 100, 50); }));
    ASSERT_NE(single, failedTexture);
    EXPECT_EQ(sample(0.5f, 0.5f, 0.0f), (std::array<int, 3>{200, 100, 50}))
        << "a 1 x 1 image is a complete texture of one level";

    const auto topRowRed = [](unsigned x, unsigned y) {
        // Blue tells the columns of the top row apart and stays within a byte: 40 + 3 * 63 = 229.
        return y == 0 ? sf::Color(250, 40, 40 + 3 * x) : sf::Color(40, 40, 250);
    };
    const GLuint chain = loadTexture(writePng(scratch, "chain.png", 64, 64, topRowRed));
    ASSERT_NE(chain, failedTexture);
    // (5.5 / 64, 0.5 / 64) is the centre of column 5 in row 0, where linear filtering gives all
    // the weight to that texel: blue is 40 + 3 * 5 = 55. A picture uploaded upside down would give
    // red 40 here.
    EXPECT_EQ(sample(5.5f / 64, 0.5f / 64, 0.0f), (std::array<int, 3>{250, 40, 55}))
        << "the image's top row lies at t = 0, and a texel centre samples that texel";
    // Level 6 of a 64 x 64 chain is its single texel. One red row in 64 lifts red from 40 to only
    // 40 + 210 / 64, about 43.3, while blue stays near 248.
    const std::array<int, 3> wholeImage = sample(0.5f, 0.5f, 6.0f);
    const std::array<double, 4> averageColour = averageOf(64, 64, topRowRed);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(wholeImage[channel], averageColour[channel], 3)
            << "level 6 is the 1 x 1 average; channel " << channel;
}

TEST_F(TextureLoadingTest, SetsBilinearMipmappedFiltersAndKeepsTheDefaultWrapAndLevels)
{
    const GLuint texture = loadTexture(
        writePng(scratch, "any.png", 4, 4, [](unsigned, unsigned) { return sf::Color::White; }));
    ASSERT_NE(texture, failedTexture);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // From here on the expected values are the GL's initial ones, so they fail if the loader
    // starts to set wrap modes or to limit the levels.
    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(textureParameter(GL_TEXTURE_BASE_LEVEL), 0);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MAX_LEVEL), 1000);
}

TEST_F(TextureLoadingTest, LeavesUnitZeroActiveWithTheLatestTextureBound)
{
    const std::string path = writePng(scratch, "any.png", 2, 2, distinctPixel);
    // Another unit is made active first; with unit 0 already active, the test could not tell
    // whether the loader selects it.
    glActiveTexture(GL_TEXTURE3);

    const GLuint first = loadTexture(path);
    EXPECT_EQ(integerState(GL_ACTIVE_TEXTURE), GL_TEXTURE0) << "whatever unit was active before";
    EXPECT_EQ(integerState(GL_TEXTURE_BINDING_2D), static_cast<GLint>(first));

    const GLuint second = loadTexture(path);
    EXPECT_NE(second, first) << "each load makes a texture of its own";
    EXPECT_EQ(integerState(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integerState(GL_TEXTURE_BINDING_2D), static_cast<GLint>(second))
        << "after ball then credits, the credits texture is the one bound";
    EXPECT_EQ(testGl.glIsTexture(first), GL_TRUE) << "the first texture is kept";
}

// Lines in the order the driver sees them; pointer arguments are left out, the pixels are kept.
Pixels uploadedPixels;

// Takes the driver's place and hands out names from 7 up, a value the test can recognise in the
// bind call and in the result. Nothing is created in the GL.
void APIENTRY recordGenTextures(GLsizei count, GLuint* names)
{
    recordedGlCalls.push_back(glCall("glGenTextures", count));
    for (GLsizei i = 0; i < count; ++i)
        names[i] = 7 + static_cast<GLuint>(i);
}

void APIENTRY recordTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                               GLsizei height, GLint border, GLenum format, GLenum type,
                               const void* pixels)
{
    recordedGlCalls.push_back(
        glCall("glTexImage2D", target, level, internalFormat, width, height, border, format, type));
    // The pixels are copied during the call, as the caller may free its image once the upload
    // returns. This expects a non-null pointer to four bytes per pixel.
    const auto* first = static_cast<const std::uint8_t*>(pixels);
    uploadedPixels.assign(first, first + std::size_t{4} * width * height);
}

TEST_F(TextureLoadingTest, UploadsThenGeneratesTheChainThenSetsTheFilters)
{
    const std::string path = writePng(scratch, "picture.png", 3, 2, distinctPixel);
    sf::Image decoded;
    ASSERT_TRUE(decoded.loadFromFile(path));

    GlCallRecorder recorder;
    // These two need more than a recorded line: the loader needs a name back, and the upload's
    // pixels must be kept for comparison. They are put in place after the recorder is made.
    glEntryPoints.glGenTextures = &recordGenTextures;
    glEntryPoints.glTexImage2D = &recordTexImage2D;
    const GLuint texture = loadTexture(path);

    EXPECT_EQ(texture, 7u) << "the name glGenTextures handed out";
    // The whole list is compared, so an added, missing or reordered recorded call fails. The order
    // matters to the GL too: the bind decides which texture the later calls change, and level 0
    // must exist before the chain is generated from it.
    const std::vector<std::string> expected = {
        glCall("glGenTextures", 1),
        glCall("glActiveTexture", GL_TEXTURE0),
        glCall("glBindTexture", GL_TEXTURE_2D, 7u),
        glCall("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE),
        glCall("glGenerateMipmap", GL_TEXTURE_2D),
        glCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
        glCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
    };
    EXPECT_EQ(recorder.calls(), expected);
    EXPECT_EQ(uploadedPixels, pixelsOf(decoded)) << "the decoded pixels, top row first";
}

// makeFile receives the directory because a case may first have to write a complete file there and
// derive its bytes from it. std::function also converts the literal that one lambda returns into a
// string.
struct FailureCase
{
    const char* why;
    const char* fileName;
    std::function<std::string(const ScratchDirectory&)> makeFile; // null: no file at all
    const char* reason;                                           // the decoder's own words
};

void PrintTo(const FailureCase& failureCase, std::ostream* out)
{
    *out << failureCase.why;
}

std::string randomBytes(const ScratchDirectory&)
{
    // The fixed seed gives the same 512 bytes on each run, so the decoder's answer cannot change
    // from run to run.
    std::mt19937 generator(1);
    std::string bytes(512, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string truncatedPng(const ScratchDirectory& scratch)
{
    // The first half still holds the signature and header, so the decoder recognises a PNG and
    // fails further in, with another reason than for random bytes. The remainders keep x and y in
    // the small range distinctPixel is meant for.
    const std::string whole =
        readBytes(writePng(scratch, "whole.png", 16, 16,
                           [](unsigned x, unsigned y) { return distinctPixel(x % 8, y % 8); }));
    return whole.substr(0, whole.size() / 2);
}

class TextureFailureTest : public TextureLoadingTest,
                           public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(TextureFailureTest, ReturnsAllOnesWithoutTouchingTheGlAndSfmlNamesThePath)
{
    const FailureCase& failure = GetParam();
    const std::string path = scratch / failure.fileName;
    if (failure.makeFile)
        writeBytes(scratch, failure.fileName, failure.makeFile(scratch));
    // A texture of the test's own on unit 2 differs from both the GL's initial state and what a
    // successful load leaves, so a change of unit or of binding shows up below.
    GLuint before = 0;
    glGenTextures(1, &before);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, before);

    GLuint texture = 0;
    std::string errText;
    {
        // The block ends the capture before the expectations run; the text has to be copied out
        // while the capture still lives.
        SfmlErrCapture err;
        texture = loadTexture(path);
        errText = err.text();
    }

    EXPECT_EQ(texture, failedTexture);
    EXPECT_EQ(texture, 0xFFFFFFFFu) << "all 32 bits set";
    EXPECT_EQ(errText, "Failed to load image \"" + path + "\". Reason: " + failure.reason + "\n");
    EXPECT_EQ(integerState(GL_ACTIVE_TEXTURE), GL_TEXTURE2) << "the active unit is kept";
    EXPECT_EQ(integerState(GL_TEXTURE_BINDING_2D), static_cast<GLint>(before))
        << "the binding is kept";

    // The first load showed that the real state is kept; this second one shows that no call was
    // made at all, which state alone cannot prove. The capture keeps the repeated message out of
    // the test's output.
    GlCallRecorder recorder;
    {
        SfmlErrCapture quiet;
        EXPECT_EQ(loadTexture(path), failedTexture);
    }
    EXPECT_TRUE(recorder.calls().empty()) << "no GL call at all, so no texture name is made";
}

// The huge case is a file of just 8 + 25 + 21 + 12 = 66 bytes whose header asks for 100000 *
// 100000 * 4 = 40,000,000,000 bytes of pixels, so the refusal has to come from the declared size.
INSTANTIATE_TEST_SUITE_P(
    Files, TextureFailureTest,
    ::testing::Values(
        FailureCase{"a missing file", "pallo1.png", nullptr, "Unable to open file"},
        FailureCase{"an empty file", "empty.png", [](const ScratchDirectory&) { return ""; },
                    "Image not of any known type, or corrupt"},
        FailureCase{"random bytes", "noise.png", randomBytes,
                    "Image not of any known type, or corrupt"},
        FailureCase{"a PNG cut off halfway", "cut.png", truncatedPng, "Corrupt PNG"},
        FailureCase{"a header declaring 100000 x 100000 pixels is refused before any allocation",
                    "huge.png",
                    [](const ScratchDirectory&) { return pngDeclaring(100000, 100000); },
                    "Image too large to decode"}));

struct NotRegularCase
{
    const char* why;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*make)(const std::string& path);
};

void PrintTo(const NotRegularCase& notRegular, std::ostream* out)
{
    *out << notRegular.why;
}

class TextureNotRegularTest : public TextureLoadingTest,
                              public ::testing::WithParamInterface<NotRegularCase>
{
};

TEST_P(TextureNotRegularTest, IsRefusedWithoutBeingOpenedOrTouchingTheGl)
{
    // Opening a FIFO that nobody writes waits for ever: the loader must not even try.
    const std::string path = scratch / "pallo1.png";
    GetParam().make(path);
    GlCallRecorder recorder;
    SfmlErrCapture err;
    EXPECT_EQ(loadTexture(path), failedTexture);
    // The reason differs from that of a missing file, so the test also fails if make() did not
    // create anything.
    EXPECT_EQ(err.text(), "Failed to load image \"" + path + "\". Reason: Not a regular file\n");
    EXPECT_TRUE(recorder.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TextureNotRegularTest,
    ::testing::Values(NotRegularCase{"a FIFO",
                                     [](const std::string& path) {
                                         // A fatal failure here leaves only this lambda; the test
                                         // body still goes on to load the path.
                                         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                                     }},
                      NotRegularCase{"a directory", [](const std::string& path) {
                                         std::filesystem::create_directory(path);
                                     }}));

// What the decoder accepts but the GL cannot hold reaches the GL unchanged: no crash and no
// read past the pixels, only a texture without texels, which samples as opaque black.
TEST_F(TextureLoadingTest, AnImageWiderThanTheGlAllowsLeavesATextureWithoutTexels)
{
    const GLint maxSize = integerState(GL_MAX_TEXTURE_SIZE);
    const auto grey = [](unsigned, unsigned) { return sf::Color(90, 90, 90); };
    // For each width, what level 0 should report afterwards and which GL error should be pending.
    // A refused upload leaves level 0 unspecified, so its width reads 0.
    struct WidthCase
    {
        GLint width;
        GLint levelZeroWidth;
        GLenum error;
    };
    // The limit itself must work and one more must not: with a limit of 16384, width 16384 loads
    // and 16385 gives GL_INVALID_VALUE.
    for (const auto [width, levelZeroWidth, error] :
         {WidthCase{maxSize, maxSize, GL_NO_ERROR}, WidthCase{maxSize + 1, 0, GL_INVALID_VALUE}}) {
        const GLuint texture =
            loadTexture(writePng(scratch, "wide" + std::to_string(width) + ".png", width, 1, grey));

        EXPECT_NE(texture, failedTexture) << "width " << width << ": the name is still returned";
        EXPECT_EQ(integerState(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), levelZeroWidth) << "width " << width;
        EXPECT_EQ(glGetError(), error)
            << "width " << width << ": left for the error read after set-up";
        // Each glGetError call returns and clears one flag, and later calls on the texture may
        // have raised more, so the rest is drained before the next width or test.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

TEST_F(TextureLoadingTest, AnImageThatDecodesToNoPixelsLeavesATextureWithoutTexels)
{
    // The image loader accepts a PNM header of width 0 and then has no pixel array to give.
    for (const auto& [header, height] : {std::pair{"P6\n0 0\n255\n", 0}, {"P6\n0 5\n255\n", 5}}) {
        // Both rounds use the same file name; the second write replaces the first.
        const std::string path = writeBytes(scratch, "empty.ppm", header);
        GLuint texture = 0;
        std::string errText;
        {
            SfmlErrCapture err;
            texture = loadTexture(path);
            errText = err.text();
        }

        EXPECT_NE(texture, failedTexture) << header;
        // A zero width or height is legal for glTexImage2D, so the sizes are stored as given, 0 x
        // 0 and 0 x 5, and no error is raised, unlike for an image that is too wide.
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 0) << header;
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), height) << header;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << header;
        EXPECT_EQ(errText, "Trying to access the pixels of an empty image\n")
            << header << ": the image loader's line, without the path";
    }
}

TEST_F(TextureLoadingTest, TheDemoAssetsLoadAsTheirDecodedPictures)
{
    for (const char* name : {"pallo1.png", "authors.png"}) {
        const std::string path = fs::path(KALEIDOR_ASSETS_DIR) / name;
        // The reference is SFML's own decoding of the same file, so this checks that the picture
        // survives the upload, not that the decoder is right.
        sf::Image decoded;
        ASSERT_TRUE(decoded.loadFromFile(path)) << name;

        const GLuint texture = loadTexture(path);

        ASSERT_NE(texture, failedTexture) << name;
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), static_cast<GLint>(decoded.getSize().x));
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), static_cast<GLint>(decoded.getSize().y));
        EXPECT_TRUE(levelPixels(0) == pixelsOf(decoded)) << name << ": level 0 is the picture";
    }
}

TEST(TextureLoadingAtStartUp, AMissingBallImageIsReportedAndTheCreditsImageStillLoads)
{
    // The server and the asset copy are declared before the program, so they are destroyed after
    // it and outlast the running demo. No GL fixture is used, as the demo runs as a separate
    // process.
    XvfbServer server;
    AssetsCopy assets;
    fs::remove(assets / "pallo1.png");
    // Without the music the run ends after its first frame.
    fs::remove(assets / "velmorine.ogg");
    const auto trace = assets / "run.trace";
    // The null driver of OpenAL Soft plays into nothing, so the run needs no sound device.
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                        tracedKaleidorCommand(trace));
    ASSERT_TRUE(demo.waitForExit(120)) << "start-up and one frame take seconds, not minutes";
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();

    const std::string errText = withoutWindowNotices(demo.standardError());
    const std::string missingLine =
        "Failed to load image \"pallo1.png\". Reason: Unable to open file\n";
    // The first search proves that the line is there, the second, starting one character later,
    // that it does not come again.
    const auto firstLine = errText.find(missingLine);
    EXPECT_NE(firstLine, std::string::npos) << errText;
    EXPECT_EQ(errText.find(missingLine, firstLine + 1), std::string::npos) << "written once";

    sf::Image credits;
    ASSERT_TRUE(credits.loadFromFile(fs::path(KALEIDOR_ASSETS_DIR) / "authors.png"));
    std::vector<std::string> textureMaking;
    // The space before and the bracket after each name keep longer names from matching. Cutting up
    // to the first space drops what precedes the call, so the text can be compared whole.
    for (const auto& line : dumpTrace(trace))
        if (line.find(" glGenTextures(") != std::string::npos ||
            line.find(" glTexImage2D(") != std::string::npos)
            textureMaking.push_back(line.substr(line.find(' ') + 1));
    // Fatal, because the two elements are indexed below.
    ASSERT_EQ(textureMaking.size(), 2u) << "one name and one upload, both for the credits";
    // The first name the driver gives out goes to the credits, so the failed ball image used none
    // up.
    EXPECT_EQ(textureMaking[0], "glGenTextures(n = 1, textures = &1)");
    const std::string size = "width = " + std::to_string(credits.getSize().x) +
                             ", height = " + std::to_string(credits.getSize().y);
    EXPECT_NE(textureMaking[1].find(size), std::string::npos) << textureMaking[1];
}

} // namespace
