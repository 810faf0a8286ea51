// The demo's own two shaders on the real driver: they build without a word, offer the whole
// interface the renderer feeds, keep transparent texels out of the depth buffer and leave the
// sprite's colour light enough for the credits text to read.
#include "render/shaderProgram.h"
#include "support/capturedStream.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"

#include <SFML/Graphics/Image.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Mesa keeps no log for a source it finds in its cache, so a warning would show only once.
const bool shaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;

const std::string vertexAsset = std::string(KALEIDOR_ASSETS_DIR) + "/vertex_shd.vert";
const std::string fragmentAsset = std::string(KALEIDOR_ASSETS_DIR) + "/frag_shd.frag";

// Releasing a program without a geometry stage detaches name 0, which leaves GL_INVALID_VALUE
// pending; the window library would report it when the next test makes the context current.
class DemoShaders : public GlTest
{
protected:
    void TearDown() override
    {
        while (glGetError() != GL_NO_ERROR) {
        }
        GlTest::TearDown();
    }
};

// Active names and their GL types, as the linked program reports them.
std::map<std::string, GLenum> activeNames(GLuint program, GLenum countParameter, bool uniforms)
{
    GLint count = 0;
    glGetProgramiv(program, countParameter, &count);
    std::map<std::string, GLenum> names;
    for (GLint index = 0; index < count; ++index) {
        std::array<GLchar, 256> name{};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        if (uniforms)
            testGl.glGetActiveUniform(program, static_cast<GLuint>(index), name.size(), &length,
                                      &size, &type, name.data());
        else
            testGl.glGetActiveAttrib(program, static_cast<GLuint>(index), name.size(), &length,
                                     &size, &type, name.data());
        names[std::string(name.data(), static_cast<std::size_t>(length))] = type;
    }
    return names;
}

TEST_F(DemoShaders, BuildSilentlyWithTheWholeInterfaceActive)
{
    ASSERT_TRUE(shaderCacheOff);
    const CapturedStream errors(std::cerr);
    const CapturedStream log(std::clog);

    const ShaderProgram shaders(vertexAsset, fragmentAsset);

    EXPECT_EQ(errors.text(), "") << "no missing file, no GL error";
    EXPECT_EQ(log.text(), "") << "no compiler or linker word, validation passes";
    ASSERT_NE(shaders.program, 0u);

    const auto uniforms = activeNames(shaders.program, GL_ACTIVE_UNIFORMS, true);
    const auto attributes = activeNames(shaders.program, GL_ACTIVE_ATTRIBUTES, false);
    struct Name
    {
        const char* name;
        bool uniform;
        GLenum type;
    };
    for (const Name& expected :
         {Name{"perspectiveMatrix", true, GL_FLOAT_MAT4},
          Name{"modelViewMatrix", true, GL_FLOAT_MAT4}, Name{"rgbTint", true, GL_FLOAT_VEC3},
          Name{"time", true, GL_FLOAT}, Name{"trMatrix", false, GL_FLOAT_MAT4},
          Name{"Position", false, GL_FLOAT_VEC2}, Name{"Texcoord", false, GL_FLOAT_VEC2}}) {
        const auto& active = expected.uniform ? uniforms : attributes;
        const GLint location = expected.uniform
                                   ? glGetUniformLocation(shaders.program, expected.name)
                                   : glGetAttribLocation(shaders.program, expected.name);
        EXPECT_NE(location, -1) << expected.name << " must be active: -1 silently breaks a draw";
        ASSERT_TRUE(active.contains(expected.name)) << expected.name;
        EXPECT_EQ(active.at(expected.name), expected.type) << expected.name;
    }

    // The renderer sets no sampler: the one there is must read unit 0 by default.
    std::vector<std::string> samplers;
    for (const auto& [name, type] : uniforms)
        if (type == GL_SAMPLER_2D)
            samplers.push_back(name);
    ASSERT_EQ(samplers.size(), 1u) << "one sprite texture";
    GLint unit = -1;
    testGl.glGetUniformiv(shaders.program,
                          glGetUniformLocation(shaders.program, samplers[0].c_str()), &unit);
    EXPECT_EQ(unit, 0);
}

constexpr int width = 1280;
constexpr int height = 720;

// The sprite quad: x, y, u, v per vertex, two triangles over the unit square.
constexpr std::array<float, 24> quadVertices = {0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1,
                                                0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1};

GLuint makeTexture(int texelsWide, const std::vector<std::uint8_t>& rgba)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texelsWide, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    return texture;
}

void savePicture(const std::string& name)
{
    std::vector<std::uint8_t> rgba(width * height * 4);
    testGl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t alpha = 3; alpha < rgba.size(); alpha += 4)
        rgba[alpha] = 255;
    sf::Image image;
    image.create(width, height, rgba.data());
    image.flipVertically();
    std::filesystem::create_directories(KALEIDOR_TEST_OUTPUT_DIR);
    image.saveToFile(std::string(KALEIDOR_TEST_OUTPUT_DIR) + "/" + name + ".png");
}

std::array<int, 3> pixelAt(int x, int y)
{
    std::array<std::uint8_t, 4> rgba{};
    testGl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return {rgba[0], rgba[1], rgba[2]};
}

// A near card, transparent on its left half and opaque black on its right, is drawn first; a
// far opaque white card behind it second, with the depth test and blending of the demo. Only
// a discarded transparent texel lets the far card show through the left half.
TEST_F(DemoShaders, DiscardTransparentTexelsAndKeepWhiteLightAllCycleLong)
{
    ASSERT_FALSE(testGl.glIsEnabled(0x0BC0 /* GL_ALPHA_TEST */))
        << "with the fixed-function alpha test on, this would not test the shader";
    const CapturedStream log(std::clog);
    const ShaderProgram shaders(vertexAsset, fragmentAsset);
    ASSERT_NE(shaders.program, 0u);
    const GLuint program = shaders.program;

    GLuint vertexArrayObject = 0;
    glGenVertexArrays(1, &vertexArrayObject);
    glBindVertexArray(vertexArrayObject);
    std::array<GLuint, 2> buffers{};
    glGenBuffers(2, buffers.data());
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quadVertices), quadVertices.data(), GL_STATIC_DRAW);
    const auto position = static_cast<GLuint>(glGetAttribLocation(program, "Position"));
    const auto texcoord = static_cast<GLuint>(glGetAttribLocation(program, "Texcoord"));
    glEnableVertexAttribArray(position);
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(texcoord);
    glVertexAttribPointer(texcoord, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));

    // Each card fills the view: the unit quad scaled to clip space, at depth z.
    const auto card = [](float z) {
        return glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, -1.0f, z)),
                          glm::vec3(2.0f, 2.0f, 1.0f));
    };
    const std::array<glm::mat4, 2> cards = {card(-0.5f), card(0.5f)};
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(cards), cards.data(), GL_STATIC_DRAW);
    const auto trMatrix = static_cast<GLuint>(glGetAttribLocation(program, "trMatrix"));
    const auto pointCardAt = [trMatrix](std::uintptr_t card) {
        for (GLuint column = 0; column < 4; ++column) {
            glEnableVertexAttribArray(trMatrix + column);
            glVertexAttribPointer(trMatrix + column, 4, GL_FLOAT, GL_FALSE, 64,
                                  reinterpret_cast<void*>(card * 64 + column * 16));
            glVertexAttribDivisor(trMatrix + column, 1);
        }
    };

    const GLuint nearTexture = makeTexture(2, {255, 255, 255, 0, 0, 0, 0, 255});
    const GLuint farTexture = makeTexture(1, {255, 255, 255, 255});

    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);

    const glm::mat4 identity(1.0f);
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "perspectiveMatrix"), 1, GL_FALSE,
                       &identity[0][0]);
    glUniformMatrix4fv(glGetUniformLocation(program, "modelViewMatrix"), 1, GL_FALSE,
                       &identity[0][0]);
    glUniform3f(glGetUniformLocation(program, "rgbTint"), 1.0f, 0.0f, 0.0f);

    // White must read as light at every point of the hue cycle, black as black.
    for (const float time : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 0.999f}) {
        glUniform1f(glGetUniformLocation(program, "time"), time);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, nearTexture);
        pointCardAt(0);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 1);
        glBindTexture(GL_TEXTURE_2D, farTexture);
        pointCardAt(1);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 1);
        testGl.glFinish();

        const std::array<int, 3> seenThrough = pixelAt(width / 4, height / 2);
        const std::array<int, 3> opaqueBlack = pixelAt(3 * width / 4, height / 2);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_GE(seenThrough[channel], 150)
                << "time " << time << ", channel " << channel
                << ": the far white card must show through the transparent half, still light";
            EXPECT_LE(opaqueBlack[channel], 10) << "time " << time << ", channel " << channel;
        }
        if (HasFailure()) {
            savePicture("demoShadersDiscard");
            break;
        }
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(log.text(), "");

    glUseProgram(0);
    for (GLuint attribute = 0; attribute < 16; ++attribute) {
        glVertexAttribDivisor(attribute, 0);
        glDisableVertexAttribArray(attribute);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    testGl.glDisable(GL_DEPTH_TEST);
    testGl.glDisable(GL_BLEND);
    const std::array<GLuint, 2> textures = {nearTexture, farTexture};
    testGl.glDeleteTextures(2, textures.data());
    testGl.glDeleteBuffers(2, buffers.data());
}

} // namespace
