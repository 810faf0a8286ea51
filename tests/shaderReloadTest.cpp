// A program rebuilt during the run, on the real GL: the one that takes over draws the very
// picture the old one drew, projection and camera carried over, even with its inputs at other
// locations (the old transform columns' instance stepping must not stay on the quad's inputs);
// one that does not build leaves everything as it was.
#include "desktop/shaderReload.h"

#include "demo/displayTimeline.h"
#include "render/rendererSetup.h"
#include "support/demoStartUp.h"
#include "support/glQueries.h"
#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> drawnPicture(DisplayTimeline& timeline, std::int64_t frame)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawDisplayFrame(timeline, frame);
    std::vector<std::uint8_t> rgba(1280 * 720 * 4);
    testGl.glFinish();
    testGl.glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

std::string shipped(const std::string& name)
{
    std::ifstream in(std::string(KALEIDOR_ASSETS_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShaderReload : public DemoOnGlTest
{
protected:
    void SetUp() override
    {
        DemoOnGlTest::SetUp();
        demoProgram = spriteProgram;
    }

    void TearDown() override
    {
        // The demo's own program back in place, with the vertex array as its passes expect;
        // the error flag the reloaded one's teardown leaves is dropped, as the program does.
        switchSpriteProgram(demoProgram);
        shaders.reset();
        glGetError();
        DemoOnGlTest::TearDown();
    }

    GLuint demoProgram = 0;
    ScratchDirectory scratch;
    std::unique_ptr<ShaderProgram> shaders;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ShaderReload, AProgramWithItsInputsElsewhereDrawsTheSamePictureOnceItTakesOver)
{
    // The cube orbit, a second in: a frame repeated draws the same pass with the same camera.
    DisplayTimeline timeline;
    const std::int64_t frame = startAt(timeline, 61.0);
    const std::vector<std::uint8_t> before = drawnPicture(timeline, frame);

    // The shipped shaders, with the quad's inputs first where the transform's columns were.
    std::string vertex = shipped("vertex_shd.vert");
    const std::string inputs = "in mat4 trMatrix;\nin vec2 Position;\nin vec2 Texcoord;\n";
    ASSERT_NE(vertex.find(inputs), std::string::npos);
    vertex.replace(vertex.find(inputs), inputs.size(),
                   "layout(location = 0) in vec2 Position;\n"
                   "layout(location = 1) in vec2 Texcoord;\n"
                   "layout(location = 2) in mat4 trMatrix;\n");
    const GLint oldColumns = trMatrixLocation;
    reloadShaders(shaders, scratch.writeFile("vertex_shd.vert", vertex),
                  scratch.writeFile("frag_shd.frag", shipped("frag_shd.frag")), out, err);
    EXPECT_EQ(out.str(), "Shaders reloaded\n");
    ASSERT_NE(spriteProgram, demoProgram);
    ASSERT_EQ(positionLocation, 0);
    ASSERT_NE(trMatrixLocation, oldColumns) << "the linker placed the inputs as before";

    EXPECT_TRUE(drawnPicture(timeline, frame) == before) << "the new program drew another picture";
}

TEST_F(ShaderReload, AProgramThatDoesNotLinkLeavesTheOldOneDrawing)
{
    DisplayTimeline timeline;
    const std::int64_t frame = startAt(timeline, 61.0);
    const std::vector<std::uint8_t> before = drawnPicture(timeline, frame);

    reloadShaders(shaders, scratch.writeFile("vertex_shd.vert", shipped("vertex_shd.vert")),
                  scratch.writeFile("frag_shd.frag", "#version 330\nnot glsl(\n"), out, err);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Shaders not reloaded: drawing on with the ones before\n");
    EXPECT_EQ(shaders, nullptr);
    EXPECT_EQ(spriteProgram, demoProgram);
    EXPECT_TRUE(drawnPicture(timeline, frame) == before);
}

} // namespace
