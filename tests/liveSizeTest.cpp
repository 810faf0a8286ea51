// The live demo's --size on the real program and a real X server: full screen in the mode asked
// for or in the desktop's own, the 16:9 picture scaled to it whole, with black bars where the
// screen's proportions differ, read back from the screen; and a mode the display cannot take
// refused in one line with exit code 1.
#include "support/programRun.h"
#include "support/screenCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr double runSeconds = 120;

// The lit part of a picture: any channel clearly above the black clear colour.
constexpr int litLevel = 8;

bool lit(const ScreenShot& shot, int x, int y)
{
    const std::uint8_t* p = shot.at(x, y);
    return std::max({p[0], p[1], p[2]}) > litLevel;
}

// Pixel bounds, top row first as on the screen: [left, right) x [top, bottom).
struct Bounds
{
    double left = 1e9;
    double top = 1e9;
    double right = -1e9;
    double bottom = -1e9;

    void add(double x, double y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

Bounds litBounds(const ScreenShot& shot)
{
    Bounds bounds;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (lit(shot, x, y)) {
                bounds.add(x, y);
                bounds.add(x + 1, y + 1);
            }
    return bounds;
}

// A run of the demo from `fromSeconds` with more arguments, and the first picture on the screen
// that `wanted` accepts; the run is then ended with Escape, as a viewer would.
template <typename Wanted>
std::optional<ScreenShot> pictureOfARun(const char* screen, std::vector<std::string> arguments,
                                        const char* fromSeconds, Wanted wanted)
{
    const XvfbServer server(screen);
    const AssetsCopy assets;
    std::vector<std::string> command = kaleidorCommand;
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--from", fromSeconds});
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"}, command);
    std::optional<ScreenShot> picture;
    if (demo.waitForWindow(runSeconds)) {
        ScreenCamera camera(server);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(runSeconds);
        std::optional<ScreenShot> before;
        while (!picture && std::chrono::steady_clock::now() < deadline) {
            ScreenShot now = camera.take();
            if (wanted(now, before))
                picture = std::move(now);
            else
                before = std::move(now);
        }
    }
    EXPECT_TRUE(pressKey(server, "Escape"));
    EXPECT_TRUE(demo.waitForExit(runSeconds));
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
    return picture;
}

// The credits: a still picture, so two shots in a row alike with something lit.
bool stillAndLit(const ScreenShot& now, const std::optional<ScreenShot>& before)
{
    return before && now.rgba == before->rgba && litBounds(now).right > 0;
}

bool anythingLit(const ScreenShot& now, const std::optional<ScreenShot>&)
{
    return litBounds(now).right > 0;
}

struct SizeCase
{
    const char* name;
    const char* screen;
    std::vector<std::string> size;
    // Where the picture should be, from the screen's bottom left as GL counts.
    int x, y, width, height;
};

TEST(LiveSize, ShowsTheWholePictureIn16By9WithBlackBarsWhereTheScreensProportionsDiffer)
{
    // The credits quad of the 1280 x 720 run, as fractions of its picture.
    const std::optional<ScreenShot> reference = pictureOfARun("1280x720x24", {}, "76", stillAndLit);
    ASSERT_TRUE(reference) << "no still credits picture at 1280 x 720";
    const Bounds quad = litBounds(*reference);

    const SizeCase cases[] = {
        {"full-hd", "1920x1080x24", {"--size", "1920x1080"}, 0, 0, 1920, 1080},
        {"desktop-5-by-4", "1280x1024x24", {"--size", "desktop"}, 0, 152, 1280, 720},
        {"desktop-wide", "2560x1080x24", {"--size", "desktop"}, 320, 0, 1920, 1080},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ScreenShot> credits =
            pictureOfARun(c.screen, c.size, "76", stillAndLit);
        ASSERT_TRUE(credits) << "no still credits picture";
        // The same quad, scaled with the whole picture into its place: a picture stretched to the
        // screen, or refitted to the screen's proportions, puts it elsewhere.
        const double scale = c.width / 1280.0;
        const int top = credits->height - c.y - c.height;
        const Bounds seen = litBounds(*credits);
        const double margin = 3.0 * scale;
        EXPECT_NEAR(seen.left, c.x + quad.left * scale, margin);
        EXPECT_NEAR(seen.right, c.x + quad.right * scale, margin);
        EXPECT_NEAR(seen.top, top + quad.top * scale, margin);
        EXPECT_NEAR(seen.bottom, top + quad.bottom * scale, margin);

        // The Gaussian cloud fills the whole picture, and nothing of it reaches the bars.
        const std::optional<ScreenShot> cloud = pictureOfARun(c.screen, c.size, "30", anythingLit);
        ASSERT_TRUE(cloud) << "nothing drawn";
        long litInBars = 0;
        for (int y = 0; y < cloud->height; ++y)
            for (int x = 0; x < cloud->width; ++x) {
                const bool inPicture =
                    x >= c.x && x < c.x + c.width && y >= top && y < top + c.height;
                litInBars += !inPicture && lit(*cloud, x, y);
            }
        EXPECT_EQ(litInBars, 0) << "the bars are not black";
        if (HasFailure() || std::getenv("KALEIDOR_KEEP_PICTURES") != nullptr) {
            const std::string folder = std::string(KALEIDOR_TEST_OUTPUT_DIR) + "/size-";
            saveScreenShot(*credits, folder + c.name + "-credits.png");
            saveScreenShot(*cloud, folder + c.name + "-cloud.png");
        }
    }
}

struct RefusedCase
{
    std::vector<std::string> arguments;
    const char* line;
};

TEST(LiveSizeRefused, AModeTheDisplayCannotTakeIsOneLineAndExitCode1BeforeAnyWindow)
{
    const XvfbServer server;
    const AssetsCopy assets;
    const RefusedCase cases[] = {
        {{"--size", "1920x1080"},
         "kaleidor: the display has no 1920x1080 full-screen mode (it has 1280x720)\n"},
        {{"--size", "1920x1080", "--windowed"},
         "kaleidor: a 1920x1080 window does not fit on the 1280x720 desktop\n"},
    };
    for (const RefusedCase& c : cases) {
        std::vector<std::string> command = kaleidorCommand;
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"}, command);
        ASSERT_TRUE(demo.waitForExit(runSeconds));
        EXPECT_EQ(demo.exitCode(), 1) << c.line;
        EXPECT_EQ(demo.standardError(), c.line);
        EXPECT_EQ(demo.standardOutput(), "");
    }
}

} // namespace
