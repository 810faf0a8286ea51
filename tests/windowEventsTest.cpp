#include "app/windowEvents.h"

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

void PrintTo(const CloseCase& closeCase, std::ostream* out)
{
    *out << closeCase.why;
}

class WindowClosing : public GlTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(WindowClosing, OnlyEscapeAndTheCloseRequestCloseTheWindow)
{
    // A window of its own, so closing it leaves the shared test context alone.
    sf::Window window(sf::VideoMode(64, 64), "closing");
    handleWindowEvent(window, GetParam().event);
    EXPECT_EQ(window.isOpen(), !GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(
    Events, WindowClosing,
    ::testing::Values(CloseCase{"the close request", ofType(sf::Event::Closed), true},
                      CloseCase{"Escape", keyPressed(sf::Keyboard::Escape), true},
                      CloseCase{"another key", keyPressed(sf::Keyboard::Space), false},
                      CloseCase{"a key release", ofType(sf::Event::KeyReleased), false},
                      CloseCase{"losing focus", ofType(sf::Event::LostFocus), false},
                      CloseCase{"the mouse", ofType(sf::Event::MouseMoved), false}));

TEST_F(GlTest, AResizeRefitsTheProjectionBeforeSettingTheViewport)
{
    GlCallRecorder recorder;
    handleWindowEvent(glTestWindow(), resized(800, 600));
    ASSERT_FALSE(recorder.calls().empty());
    EXPECT_EQ(recorder.calls().back(), glCall("glViewport", 0, 0, 800, 600));
}

TEST_F(GlTest, TheLastOfSeveralResizesDecidesTheViewport)
{
    handleWindowEvent(glTestWindow(), resized(800, 600));
    handleWindowEvent(glTestWindow(), resized(1024, 576));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 1024);
    EXPECT_EQ(viewport[3], 576);
    glViewport(0, 0, 1280, 720);
}

} // namespace
