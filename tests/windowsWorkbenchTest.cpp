// The workbench of the Windows build, in one run of the unzipped kaleidor.exe --windowed under
// Wine (its own X server, prefix and PulseAudio null sink), driven by keys through XTEST: steps
// in order, each with what the title, the picture, the null sink and the output must show after
// it. One run keeps Wine's start-up, the slowest part, to once.
#include "support/programRun.h"
#include "support/screenCapture.h"
#include "support/unzippedWindowsEntry.h"
#include "support/wineSession.h"
#include "support/workbenchReadout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wine's start in a new prefix and the window; each step's wait on a loaded machine.
constexpr double windowSeconds = 120;
constexpr double stepSeconds = 60;
// As long as a person might hold a pause, and as long as the music is listened to.
constexpr double listenSeconds = 2.0;
// Heard of it while playing, at the least: Wine's sound thread, woken late on a loaded machine,
// skips much of what it should play (0.36 s of 1.5 s once, with another Wine test beside it).
constexpr double heardWhilePlaying = 0.25;
// Heard of it while paused, at the most: nothing, but for a last fragment of a buffer.
constexpr double heardWhilePaused = 0.1;

// The window's own pixels, RGB, and what they are lit with.
struct ClientPicture
{
    std::vector<std::uint8_t> rgb;
    double red = 0;
    double green = 0;
    double blue = 0;

    bool lit() const { return red + green + blue > 0; }
    bool greenOnly() const { return green > 0 && red < green / 10 && blue < green / 10; }
};

// One run of the workbench and what a test sees of it.
class WorkbenchRun
{
public:
    WorkbenchRun()
        : demo(desktop.server, entry.folder(), desktop.wine.environment(),
               desktop.wine.command(entry.exe(), {"--windowed", "--from", "30"}))
    {}

    bool press(const char* key) { return pressKey(desktop.server, key); }

    bool waitForTitle(const std::function<bool(const std::string&)>& wanted)
    {
        return ::waitForTitle(desktop.server, wanted, stepSeconds);
    }
    bool waitUntilPlayingAt(double seconds)
    {
        return waitForTitle([seconds](const std::string& title) {
            return !isPaused(title) && titleSeconds(title).value_or(-1.0) >= seconds;
        });
    }
    bool waitUntilPausedAt(const std::string& seconds)
    {
        return waitForTitle([&seconds](const std::string& title) {
            return isPaused(title) && title.find("— " + seconds + " s ·") != std::string::npos;
        });
    }
    std::string title() const { return windowTitle(desktop.server); }

    ClientPicture picture()
    {
        const std::optional<ClientArea> area = kaleidorClientArea(desktop.server);
        ClientPicture picture;
        if (!area)
            return picture;
        lastShot = camera.take();
        for (int y = area->y; y < area->y + area->height; ++y)
            for (int x = area->x; x < area->x + area->width; ++x) {
                const std::uint8_t* pixel = lastShot.at(x, y);
                picture.rgb.insert(picture.rgb.end(), pixel, pixel + 3);
                picture.red += pixel[0];
                picture.green += pixel[1];
                picture.blue += pixel[2];
            }
        return picture;
    }
    // Kept for a person to look at when a picture is not as expected.
    void savePicture(const std::string& name)
    {
        saveScreenShot(lastShot, fs::path(KALEIDOR_TEST_OUTPUT_DIR) / name);
    }

    // A step on and one back while paused: a frame has been drawn since the call, with the
    // program in use now, and the picture is of the frame held before.
    ClientPicture pictureOfAFrameDrawnNow(const std::string& held, const std::string& next)
    {
        EXPECT_TRUE(press("period"));
        EXPECT_TRUE(waitUntilPausedAt(next)) << title();
        EXPECT_TRUE(press("comma"));
        EXPECT_TRUE(waitUntilPausedAt(held)) << title();
        return picture();
    }

    // How long the null sink heard sound over the next listenSeconds.
    double secondsHeard()
    {
        const fs::path wav = entry.folder() / ("heard" + std::to_string(recordings++) + ".wav");
        SoundRecording recording(desktop.wine, wav);
        std::this_thread::sleep_for(std::chrono::duration<double>(listenSeconds));
        recording.stop();
        return measureHeardSound(wav).seconds;
    }

    // Waits until the output holds `line` `count` times.
    bool waitForLine(std::string (RunningProgram::*output)() const, const std::string& line,
                     long count)
    {
        return waitForOccurrences([&] { return (demo.*output)(); }, line, count, stepSeconds);
    }

    fs::path fragmentShader() const { return entry.folder() / "frag_shd.frag"; }

    WineDesktop desktop;
    UnzippedEntry entry;
    RunningProgram demo;

private:
    ScreenCamera camera{desktop.server};
    ScreenShot lastShot;
    int recordings = 0;
};

TEST(WindowsWorkbench, PausesSeeksAndReloadsShadersAsOnLinux)
{
    WorkbenchRun run;
    ASSERT_TRUE(run.demo.waitForWindow(windowSeconds)) << run.demo.standardError();
    ASSERT_TRUE(run.waitUntilPlayingAt(30.5))
        << run.title() << "\n"
        << run.demo.standardOutput() << run.demo.standardError();

    // Playing: the null sink hears the music, loud from 30 s on.
    EXPECT_GT(run.secondsHeard(), heardWhilePlaying) << "the music was not heard while playing";

    // Space: the title says paused, the picture is held and the music stops.
    ASSERT_TRUE(run.press("space"));
    ASSERT_TRUE(run.waitForTitle(isPaused)) << run.title();
    const std::string pausedTitle = run.title();
    const ClientPicture pausedPicture = run.picture();
    ASSERT_TRUE(pausedPicture.lit());
    EXPECT_LT(run.secondsHeard(), heardWhilePaused) << "the music played on while paused";
    const ClientPicture stillPaused = run.picture();
    EXPECT_EQ(stillPaused.rgb, pausedPicture.rgb) << "the paused picture moved";
    if (stillPaused.rgb != pausedPicture.rgb)
        run.savePicture("windows-workbench-paused.png");
    EXPECT_EQ(titleSeconds(run.title()), titleSeconds(pausedTitle)) << run.title();

    // Space again: the run plays on from the moment it was paused at, music and all.
    ASSERT_TRUE(run.press("space"));
    ASSERT_TRUE(run.waitForTitle([](const std::string& title) { return !isPaused(title); }));
    const double resumedAt = titleSeconds(run.title()).value_or(-1);
    EXPECT_NEAR(resumedAt, titleSeconds(pausedTitle).value_or(0), 1.0) << run.title();
    EXPECT_GT(run.secondsHeard(), heardWhilePlaying) << "the music did not play on";

    // Paused, 5 goes to the cube orbit's 60 s; one frame on, its sprites are in sight (its first
    // frame is drawn with the camera of the scene before).
    ASSERT_TRUE(run.press("space"));
    ASSERT_TRUE(run.waitForTitle(isPaused)) << run.title();
    ASSERT_TRUE(run.press("5"));
    ASSERT_TRUE(run.waitUntilPausedAt("60.00")) << run.title();
    // The other keys, paused, as the title shows where each lands; back at 60.02 s after them.
    const std::pair<const char*, const char*> steps[] = {
        {"period", "60.02"},     {"Left", "59.02"},  {"shift+Right", "69.02"},
        {"shift+Left", "59.02"}, {"Right", "60.02"}, {"Home", "0.00"},
        {"2", "20.00"},          {"5", "60.00"},     {"period", "60.02"},
    };
    for (const auto& [keys, shown] : steps) {
        ASSERT_EQ(runWithDisplay(run.desktop.server, std::string("xdotool key ") + keys), 0);
        ASSERT_TRUE(run.waitUntilPausedAt(shown)) << keys << ": " << run.title();
    }
    const ClientPicture asShipped = run.pictureOfAFrameDrawnNow("60.02", "60.03");
    ASSERT_TRUE(asShipped.lit());
    ASSERT_FALSE(asShipped.greenOnly());

    // A saved shader: every sprite green, on the next frames.
    const std::string shipped = readFileText(run.fragmentShader());
    std::string green = shipped;
    const std::string colourLine = "colour = vec4(texel.rgb * shade,";
    ASSERT_NE(green.find(colourLine), std::string::npos);
    green.replace(green.find(colourLine), colourLine.size(), "colour = vec4(0.0, 1.0, 0.0,");
    std::ofstream(run.fragmentShader()) << green;
    ASSERT_TRUE(run.waitForLine(&RunningProgram::standardOutput, "Shaders reloaded", 1))
        << run.demo.standardError();
    const ClientPicture reloaded = run.pictureOfAFrameDrawnNow("60.02", "60.03");
    EXPECT_TRUE(reloaded.greenOnly()) << "the saved shader did not show";
    if (!reloaded.greenOnly())
        run.savePicture("windows-workbench-reloaded.png");

    // A broken one: its log once, and the picture drawn on with the program before.
    std::ofstream(run.fragmentShader()) << green << "\nnot glsl(\n";
    ASSERT_TRUE(run.waitForLine(&RunningProgram::standardError, "Shaders not reloaded", 1))
        << run.demo.standardError();
    const ClientPicture broken = run.pictureOfAFrameDrawnNow("60.02", "60.03");
    EXPECT_EQ(broken.rgb, reloaded.rgb) << "the broken shader changed the picture";

    ASSERT_TRUE(run.press("Escape"));
    ASSERT_TRUE(run.demo.waitForExit(stepSeconds)) << "Escape did not end the run";
    EXPECT_EQ(run.demo.exitCode(), 0) << run.demo.standardError();
    const std::string errors = run.demo.standardError();
    EXPECT_EQ(occurrences(errors, "error: syntax error"), 1) << errors;
    EXPECT_EQ(occurrences(errors, "Shaders not reloaded"), 1) << errors;
    EXPECT_EQ(occurrences(run.demo.standardOutput(), "Shaders reloaded"), 1)
        << run.demo.standardOutput();
}

} // namespace
