// What --size makes of the display: the full-screen mode or window it asks for, refused in one
// line when the display cannot take it, and the place of the 16:9 picture in what it gets.
#include "desktop/screenSize.h"

#include "demo/pictureViewport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A display whose desktop is 1920 x 1080, listing its modes at two depths, best first.
const sf::VideoMode desktop(1920, 1080, 24);
// The order matters: the refusals below name the sizes in this order, each once although most are
// listed at two depths. 800x600 stands here at 16 bits alone, so a request for it tests that the
// size is not enough.
const std::vector<sf::VideoMode> fullscreenModes = {
    {1920, 1080, 32}, {1920, 1080, 24}, {1280, 1024, 32}, {1280, 1024, 24},
    {1280, 720, 32},  {1280, 720, 24},  {800, 600, 16}};

struct ModeCase
{
    const char* what;
    // The first value true, with 0 and 0 after it, asks for the desktop's own size; false makes
    // the two numbers the wanted width and height.
    ScreenSizeRequest request;
    bool windowed;
    // Empty where the request must be refused; refusal then holds the whole expected line.
    std::optional<sf::VideoMode> chosen;
    const char* refusal;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase; without it a failing case would be shown as raw bytes.
void PrintTo(const ModeCase& modeCase, std::ostream* out)
{
    *out << modeCase.what;
}

class ModeChoice : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(ModeChoice, TakesWhatTheDisplayCanAndSaysWhyNotInOneLine)
{
    const ModeCase& c = GetParam();
    std::string refusal;
    const std::optional<sf::VideoMode> chosen =
        chooseVideoMode(c.request, c.windowed, desktop, fullscreenModes, refusal);
    // The comparison covers the depth too: the desktop runs at 24 bits, yet 1920x1080 must come
    // back at 32.
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(refusal, c.refusal);
}

// Full-screen requests are held to the listed modes, windows to the desktop's size: 1001x333 is in
// no list and passes as a window, while 1920x1200 fails because 1200 exceeds 1080.
INSTANTIATE_TEST_SUITE_P(
    Requests, ModeChoice,
    ::testing::Values(
        ModeCase{"a listed mode", {false, 1280, 1024}, false, sf::VideoMode(1280, 1024, 32), ""},
        ModeCase{"the desktop's mode, at the demo's depth",
                 {true, 0, 0},
                 false,
                 sf::VideoMode(1920, 1080, 32),
                 ""},
        ModeCase{"a mode the display lacks",
                 {false, 2560, 1440},
                 false,
                 std::nullopt,
                 "kaleidor: the display has no 2560x1440 full-screen mode (it has 1920x1080, "
                 "1280x1024, 1280x720, 800x600)"},
        ModeCase{"a mode listed only at another depth",
                 {false, 800, 600},
                 false,
                 std::nullopt,
                 "kaleidor: the display has no 800x600 full-screen mode (it has 1920x1080, "
                 "1280x1024, 1280x720, 800x600)"},
        ModeCase{"a window of any size on the desktop",
                 {false, 1001, 333},
                 true,
                 sf::VideoMode(1001, 333, 32),
                 ""},
        ModeCase{"a window the size of the desktop",
                 {true, 0, 0},
                 true,
                 sf::VideoMode(1920, 1080, 32),
                 ""},
        ModeCase{"a window taller than the desktop",
                 {false, 1920, 1200},
                 true,
                 std::nullopt,
                 "kaleidor: a 1920x1200 window does not fit on the 1920x1080 desktop"}));

TEST(ModeChoice, WithoutARequestTheDemoAsksNothingOfTheDisplay)
{
    // No display is open here: the default needs none to be asked.
    std::ostringstream err;
    EXPECT_EQ(videoModeForDisplay(std::nullopt, false, err), sf::VideoMode(1280, 720, 32));
    EXPECT_EQ(err.str(), "");
}

struct FitCase
{
    unsigned width;
    unsigned height;
    // In the order horizontal offset, vertical offset, width, height.
    PictureViewport fitted;
};

void PrintTo(const FitCase& fitCase, std::ostream* out)
{
    *out << fitCase.width << "x" << fitCase.height;
}

class PictureFit : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(PictureFit, IsTheLargest16By9RectangleCentred)
{
    EXPECT_EQ(fitPicture(GetParam().width, GetParam().height), GetParam().fitted);
}

// A screen too wide gets side margins, one too tall gets them above and below: 1920x1200 leaves
// 120 rows, 60 on each side. Odd remainders round down: 1001 - 592 = 409 gives an offset of 204.
// For 1366x768, 768 * 16 / 9 = 1365.33 becomes 1365. On 1x1 the height of 0.56 must not vanish to
// 0.
INSTANTIATE_TEST_SUITE_P(Screens, PictureFit,
                         ::testing::Values(FitCase{1280, 720, {0, 0, 1280, 720}},
                                           FitCase{1920, 1080, {0, 0, 1920, 1080}},
                                           FitCase{1920, 1200, {0, 60, 1920, 1080}},
                                           FitCase{1280, 1024, {0, 152, 1280, 720}},
                                           FitCase{1024, 768, {0, 96, 1024, 576}},
                                           FitCase{2560, 1080, {320, 0, 1920, 1080}},
                                           FitCase{1366, 768, {0, 0, 1365, 768}},
                                           FitCase{1001, 333, {204, 0, 592, 333}},
                                           FitCase{1, 1, {0, 0, 1, 1}}));

} // namespace
