/*
 * Feeds hand-built SFML events to the window event handler and checks both its answer, true when
 * the run should end, and the GL calls it makes. The resize tests set the shared sprite program,
 * let the handler refit the shared projection, then compare recorded calls or the context's
 * viewport. As that state outlives a test, each one puts back what it must before it ends.
 */
#include "desktop/windowEvents.h"

#include "desktop/firstSizeEvent.h"
#include "render/rendererSetup.h"
#include "support/glCallRecorder.h"
#include "support/glTestContext.h"

#include <gtest/gtest.h>

namespace {

sf::Event keyPressed(sf::Keyboard::Key code)
{
    sf::Event event{};
    event.type = sf::Event::KeyPressed;
    event.key.code = code;
    return event;
}

sf::Event ofType(sf::Event::EventType type)
{
    sf::Event event{};
    event.type = type;
    return event;
}

sf::Event resized(unsigned width, unsigned height)
{
    sf::Event event{};
    event.type = sf::Event::Resized;
    event.size.width = width;
    event.size.height = height;
    return event;
}

struct CloseCase
{
    const char* why;
    sf::Event event;
    bool closes;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's reason in place of its
// raw bytes.
void PrintTo(const CloseCase& closeCase, std::ostream* out)
{
    *out << closeCase.why;
}

// GlTest is already a GoogleTest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class WindowClosing : public GlTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(WindowClosing, OnlyEscapeAndTheCloseRequestEndTheRun)
{
    EXPECT_EQ(handleWindowEvent(GetParam().event), GetParam().closes);
    // The window and its context stay: the frame and the teardown still draw on them.
    EXPECT_TRUE(glTestWindow().isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Events, WindowClosing,
    ::testing::Values(CloseCase{"the close request", ofType(sf::Event::Closed), true},
                      CloseCase{"Escape", keyPressed(sf::Keyboard::Escape), true},
                      CloseCase{"another key", keyPressed(sf::Keyboard::Space), false},
                      CloseCase{"a key release", ofType(sf::Event::KeyReleased), false},
                      CloseCase{"losing focus", ofType(sf::Event::LostFocus), false},
                      CloseCase{"the mouse", ofType(sf::Event::MouseMoved), false}));

TEST_F(GlTest, AResizeUploadsTheRefittedProjectionBeforeSettingTheViewport)
{
    spriteProgram = 7;
    GlCallRecorder recorder;
    EXPECT_FALSE(handleWindowEvent(resized(800, 600)));
    // Order matters: glUniformMatrix4fv writes to the program in use, so 7 is bound before the
    // upload and unbound after it.
    const std::vector<std::string> expected = {
        glCall("glUseProgram", 7u),
        glCall("glUniformMatrix4fv", perspectiveMatrixLocation, 1, 0,
               static_cast<const GLfloat*>(&projection[0][0])),
        glCall("glUseProgram", 0u),
        glCall("glViewport", 0, 0, 800, 600),
    };
    EXPECT_EQ(recorder.calls(), expected);
    // Reached even after a failed check, since EXPECT macros do not leave the test.
    spriteProgram = 0;
}

TEST_F(GlTest, AtTheScreensOwnSizeThePictureKeeps16By9WithBarsBeside)
{
    spriteProgram = 7;
    GlCallRecorder recorder;
    EXPECT_FALSE(handleWindowEvent(resized(2560, 1080), {2560, 1080}));
    // At height 1080 a 16:9 picture is 1080 * 16 / 9 = 1920 wide; the remaining 640 pixels split
    // into 320 on each side.
    EXPECT_EQ(recorder.calls().back(), glCall("glViewport", 320, 0, 1920, 1080));
    // An exact comparison: the quotient is taken in long double and narrowed to float once, about
    // 1.358.
    EXPECT_EQ(projection[0][0], static_cast<float>(2.41422f / (1920.0L / 1080.0L)));
    // Any other size is the window's own, and the picture fills it.
    handleWindowEvent(resized(800, 600), {2560, 1080});
    EXPECT_EQ(recorder.calls().back(), glCall("glViewport", 0, 0, 800, 600));
    spriteProgram = 0;
    glViewport(0, 0, 1280, 720);
}

TEST_F(GlTest, TheLastOfSeveralResizesDecidesTheViewport)
{
    handleWindowEvent(resized(800, 600));
    handleWindowEvent(resized(1024, 576));
    GLint viewport[4] = {};
    // Read from the context itself, with no recorder in this test.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 1024);
    EXPECT_EQ(viewport[3], 576);
    glViewport(0, 0, 1280, 720);
}

TEST_F(GlTest, TheFirstSizeEventIsTheWindowsRealSizeHandledAsAResize)
{
    spriteProgram = 7;
    const sf::Vector2u size = glTestWindow().getSize();
    GlCallRecorder asResized;
    // The size is passed as the screen's too; 1280 x 720 is already 16:9, so the bars come to
    // zero.
    handleWindowEvent(resized(size.x, size.y), size);
    const std::vector<std::string> resizedCalls = asResized.calls();
    GlCallRecorder asFirst;
    handleFirstSizeEvent(glTestWindow(), size);
    EXPECT_EQ(asFirst.calls(), resizedCalls);
    EXPECT_EQ(resizedCalls.back(), glCall("glViewport", 0, 0, 1280, 720));
    spriteProgram = 0;
}

} // namespace
