// The capture's framebuffer on the real GL: a frame drawn into it and read back equals, byte for
// byte, the same frame drawn in the window, which is what a capture promises at 1280 x 720.
#include "capture/offscreenTarget.h"

#include "capture/offscreenGl.h"
#include "demo/displayTimeline.h"
#include "demo/sceneTimeline.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "support/demoStartUp.h"
#include "support/glQueries.h"
#include "support/programRun.h"
#include "support/screenCapture.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Window/Context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr int width = 1280;
constexpr int height = 720;

// Kept for a person to look at when the two differ; top row first, opaque.
void savePicture(std::vector<std::uint8_t> rgba, const std::string& name)
{
    for (std::size_t alpha = 3; alpha < rgba.size(); alpha += 4)
        rgba[alpha] = 255;
    sf::Image image;
    image.create(width, height, rgba.data());
    std::filesystem::create_directories(KALEIDOR_TEST_OUTPUT_DIR);
    image.saveToFile(std::string(KALEIDOR_TEST_OUTPUT_DIR) + "/" + name + ".png");
}

// A screenshot shows whatever lies on top, so this executable's window must be alone on its
// screen: an X server of its own, set up before the first test opens the window. It ends by
// itself when the last client, this process, goes.
// Never destroyed: the window stays connected to it to the end. Held by a global, so the leak
// checker sees it still in use.
XvfbServer* ownServer = nullptr;

class OwnXServer : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ownServer = new XvfbServer("1280x720x24", {"-terminate"});
        setenv("DISPLAY", ownServer->display().c_str(), 1);
    }
};
[[maybe_unused]] ::testing::Environment* const ownXServer =
    ::testing::AddGlobalTestEnvironment(new OwnXServer);

class OffscreenTargetOnGl : public DemoOnGlTest
{
protected:
    void SetUp() override
    {
        DemoOnGlTest::SetUp();
        ASSERT_TRUE(loadOffscreenGl(sf::Context::getFunction));
        updateProjection(width, height);
    }

    // The frame a 60 Hz display shows at this display frame, from the start of a run.
    static void drawFrame(std::int64_t frame)
    {
        shaderTime = 0.0f;
        modelView = glm::mat4(1.0f);
        DisplayTimeline timeline;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawDisplayFrame(timeline, frame);
    }
};

TEST_F(OffscreenTargetOnGl, AFrameReadBackEqualsTheSameFrameDrawnInTheWindow)
{
    std::string error;
    std::optional<OffscreenTarget> target = OffscreenTarget::create(width, height, error);
    ASSERT_TRUE(target) << error;
    ScreenCamera camera(std::getenv("DISPLAY"));
    glTestWindow().setPosition({0, 0});
    ASSERT_TRUE(waitUntilWindowAt(std::getenv("DISPLAY"), glTestWindow().getSystemHandle(), 0, 0));

    // Scene 1 up close, the Gaussian cloud, the cube and the credits: blending, depth and edges.
    for (std::int64_t frame : {300, 1500, 3700, 4600}) {
        // The window's frame as the X server shows it once presented, top row first: reading the
        // back buffer would give the samples before they are resolved.
        drawFrame(frame);
        glTestWindow().display();
        testGl.glFinish();
        // The window, at the corner, covers the 1280 x 720 screen of the tests' X server.
        const std::vector<std::uint8_t> onScreen = camera.take().rgba;
        ASSERT_EQ(onScreen.size(), std::size_t{width * height * 4});

        std::vector<std::uint8_t> captured(width * height * 4);
        target->bindForDrawing();
        drawFrame(frame);
        target->readFrame(captured.data());
        target->unbind();
        ASSERT_EQ(target->rowOrder(), RowOrder::topFirst) << "this GL has no glClipControl";

        std::size_t differing = 0;
        std::size_t lit = 0;
        int largest = 0;
        for (std::size_t i = 0; i < captured.size(); i += 4) {
            differing += (captured[i] != onScreen[i] || captured[i + 1] != onScreen[i + 1] ||
                          captured[i + 2] != onScreen[i + 2])
                             ? 1
                             : 0;
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(captured[i + c] - onScreen[i + c]));
            lit += captured[i] + captured[i + 1] + captured[i + 2] > 30 ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << "frame " << frame << ", largest difference " << largest;
        if (differing != 0) {
            savePicture(onScreen, "window-frame-" + std::to_string(frame));
            savePicture(captured, "captured-frame-" + std::to_string(frame));
        }
        EXPECT_GT(lit, 1000u) << "frame " << frame << " came out dark";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OffscreenTargetOnGl, ReadsEveryRowOfASizeWhoseRowsAreNotWordAligned)
{
    // 322 * 4 bytes a row is no multiple of 8: a packed read must not skip or pad any row.
    std::string error;
    std::optional<OffscreenTarget> target = OffscreenTarget::create(322, 180, error);
    ASSERT_TRUE(target) << error;
    target->bindForDrawing();
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<std::uint8_t> pixels(322 * 180 * 4 + 64, 7);
    target->readFrame(pixels.data());
    target->unbind();
    for (std::size_t i = 0; i < 322 * 180 * 4; i += 4)
        ASSERT_EQ(pixels[i + 1], 255) << "pixel " << i / 4;
    for (std::size_t i = 322 * 180 * 4; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 7) << "wrote past the frame";
}

TEST_F(OffscreenTargetOnGl, ASizeTheGlCannotHoldIsRefusedWithAReason)
{
    std::string error;
    const int tooLarge = largestFramebufferSide() * 2;
    EXPECT_FALSE(OffscreenTarget::create(tooLarge, 2, error));
    EXPECT_NE(error.find(std::to_string(tooLarge) + "x2"), std::string::npos) << error;
    while (glGetError() != GL_NO_ERROR) {
    }
}

} // namespace
