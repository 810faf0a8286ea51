// The live demo in a window as a workbench, on the real program under Xvfb with keys pressed
// through xdotool: a seek lands on the state of a run started there and a frame step moves the
// held frame by exactly one (both read off call traces), the music stops while paused and plays
// on from where a seek lands (OpenAL's wave output, read with sox), and a saved shader shows at
// once while a broken one leaves the picture alone. Full screen, none of these keys does anything.
#include "support/programRun.h"
#include "support/screenCapture.h"
#include "support/tracedCalls.h"
#include "support/videoProbe.h"
#include "support/workbenchReadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 300;

// How long each run plays on after 49 s, and how many frames it draws on at least: four seconds
// give dozens of frames to a machine with cores to spare, and fewer than four to two cores
// drawing the traced run under the sanitizers beside other tests, so the frames are counted too.
constexpr double playedOnUntil = 53.0;
constexpr int framesPlayedOn = 5;

bool press(const XvfbServer& server, const std::string& keys)
{
    return runWithDisplay(server, "xdotool key " + keys) == 0;
}

// Waits until the readout shows the run playing at or past this moment.
bool waitUntilPlayingAt(const XvfbServer& server, double seconds)
{
    return waitForTitle(
        server,
        [seconds](const std::string& title) {
            return !isPaused(title) && titleSeconds(title).value_or(-1.0) >= seconds;
        },
        runSeconds);
}

// Waits until the readout shows the run paused at this moment, as the title writes it.
bool waitUntilPausedAt(const XvfbServer& server, const std::string& seconds)
{
    return waitForTitle(
        server,
        [&seconds](const std::string& title) {
            return isPaused(title) && title.find("— " + seconds + " s ·") != std::string::npos;
        },
        runSeconds);
}

// Waits until the picture on the screen has changed this many times: the sprites move every
// frame, so at least as many new frames have been drawn, whatever frames fell between two looks.
bool waitForNewFrames(const XvfbServer& server, int frames)
{
    ScreenCamera camera(server);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(runSeconds);
    ScreenShot last = camera.take();
    for (int seen = 0; seen < frames;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ScreenShot shot = camera.take();
        if (shot.rgba != last.rgba) {
            ++seen;
            last = std::move(shot);
        }
    }
    return true;
}

std::string framesText(const std::vector<TracedFrame>& frames)
{
    std::string text;
    for (const TracedFrame& frame : frames)
        text +=
            "buffer " + frame.buffer + ", clock " + frame.clock + ", camera " + frame.camera + "\n";
    return text;
}

class Workbench : public ::testing::Test
{
protected:
    XvfbServer server;
    AssetsCopy assets;
};

TEST_F(Workbench, SeeksLandOnTheFramesOfARunStartedThereAndAFrameStepMovesTheHeldFrameByOne)
{
    // Paused, 5 goes to the cube orbit's 60 s, Left to 59 s and Shift+Left to 49 s; two steps on
    // and two back, and the run plays on from there.
    const fs::path keysTrace = assets / "keys.trace";
    {
        RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                            tracedKaleidorCommand(keysTrace, {"--windowed"}));
        ASSERT_TRUE(demo.waitForWindow(runSeconds)) << demo.standardError();
        ASSERT_TRUE(waitUntilPlayingAt(server, 0.0)) << windowTitle(server);
        ASSERT_TRUE(press(server, "space"));
        ASSERT_TRUE(waitForTitle(server, isPaused, runSeconds)) << windowTitle(server);
        const std::pair<const char*, const char*> steps[] = {
            {"5", "60.00"},      {"Left", "59.00"},  {"shift+Left", "49.00"}, {"period", "49.02"},
            {"period", "49.03"}, {"comma", "49.02"}, {"comma", "49.00"},
        };
        // Each key is pressed once the last one's frame has been drawn: a frame is drawn in the
        // same turn of the loop that puts its moment in the title.
        for (const auto& [keys, shown] : steps) {
            ASSERT_TRUE(press(server, keys));
            ASSERT_TRUE(waitUntilPausedAt(server, shown)) << keys << ": " << windowTitle(server);
        }
        ASSERT_TRUE(press(server, "space"));
        ASSERT_TRUE(waitUntilPlayingAt(server, playedOnUntil)) << windowTitle(server);
        ASSERT_TRUE(waitForNewFrames(server, framesPlayedOn)) << windowTitle(server);
        ASSERT_TRUE(press(server, "Escape"));
        ASSERT_TRUE(demo.waitForExit(runSeconds));
        ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();
    }
    const fs::path fromTrace = assets / "from.trace";
    {
        RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                            tracedKaleidorCommand(fromTrace, {"--windowed", "--from", "49"}));
        ASSERT_TRUE(demo.waitForWindow(runSeconds)) << demo.standardError();
        ASSERT_TRUE(waitUntilPlayingAt(server, playedOnUntil)) << windowTitle(server);
        ASSERT_TRUE(waitForNewFrames(server, framesPlayedOn)) << windowTitle(server);
        ASSERT_TRUE(press(server, "Escape"));
        ASSERT_TRUE(demo.waitForExit(runSeconds));
        ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();
    }

    // The run from 49 s draws display frames 2940, 2941, ...; held, the keys' run shows 2940,
    // 2941, 2942, 2941 and 2940, each as often as it is drawn, then plays on with 2941.
    const std::vector<TracedFrame> started = tracedFrames(dumpTrace(fromTrace));
    ASSERT_GE(started.size(), 4u) << framesText(started);
    const std::vector<TracedFrame> keyed = tracedFrames(dumpTrace(keysTrace));
    const auto landed = std::find(keyed.begin(), keyed.end(), started[0]);
    ASSERT_NE(landed, keyed.end()) << "no frame of the run with keys is the first from 49 s:\n"
                                   << framesText(started);
    const std::vector<TracedFrame> shown = withoutRepeats({landed, keyed.end()});
    ASSERT_GE(shown.size(), 7u) << framesText(shown);
    std::vector<TracedFrame> expected = {started[0], started[1], started[2], started[1]};
    const std::size_t playedOn = std::min(started.size(), shown.size() - 4);
    ASSERT_GE(playedOn, 3u) << framesText(shown);
    expected.insert(expected.end(), started.begin(), started.begin() + playedOn);
    EXPECT_EQ(framesText({shown.begin(), shown.begin() + expected.size()}), framesText(expected));
}

// The soundtrack made a sweep from 200 Hz rising 50 Hz a second, so the pitch heard tells the
// moment of the track that plays.
constexpr double sweepStartHz = 200;
constexpr double sweepHzPerSecond = 50;
constexpr int sampleRate = 16000;
constexpr double windowSeconds = 0.1;

struct HeardWindow
{
    double rms = 0;
    double hertz = 0; // from the zero crossings
};

// What the wave output recorded, in windows of 0.1 s, read through sox as 16-bit mono.
std::vector<HeardWindow> heardWindows(const fs::path& recording)
{
    const fs::path raw = recording.string() + ".raw";
    const CommandResult converted =
        runCommand({"sox", recording.string(), "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
                    "-r", std::to_string(sampleRate), raw.string()});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    const std::string bytes = readFileText(raw);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(samples.size() * 2),
              reinterpret_cast<char*>(samples.data()));
    const std::size_t length = static_cast<std::size_t>(sampleRate * windowSeconds);
    std::vector<HeardWindow> windows;
    for (std::size_t start = 0; start + length <= samples.size(); start += length) {
        double energy = 0;
        int crossings = 0;
        // Only a swing past a threshold counts, so the dither in a silence is no tone.
        int sign = 0;
        for (std::size_t i = start; i < start + length; ++i) {
            energy += double(samples[i]) * samples[i];
            const int now = samples[i] > 64 ? 1 : samples[i] < -64 ? -1 : 0;
            if (now != 0 && sign != 0 && now != sign)
                ++crossings;
            if (now != 0)
                sign = now;
        }
        windows.push_back({std::sqrt(energy / length), crossings / (2 * windowSeconds)});
    }
    return windows;
}

TEST_F(Workbench, TheMusicStopsWhilePausedAndPlaysOnFromWhereASeekLands)
{
    const fs::path track = assets / "velmorine.ogg";
    const CommandResult made = runCommand({"sox", "-n", "-r", "44100", "-c", "2", track.string(),
                                           "synth", "40", "sine", "200:2200", "gain", "-6"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path played = assets / "played.wav";
    const fs::path openAlConfig = assets / "alsoft.conf";
    std::ofstream(openAlConfig) << "[wave]\nfile = " << played.string() << "\n";
    constexpr double pauseSeconds = 2.0;
    {
        RunningProgram demo(server, assets.path(),
                            {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + openAlConfig.string()},
                            {KALEIDOR_BINARY, "--windowed"});
        ASSERT_TRUE(demo.waitForWindow(runSeconds)) << demo.standardError();
        ASSERT_TRUE(waitUntilPlayingAt(server, 2.0)) << windowTitle(server);
        ASSERT_TRUE(press(server, "space"));
        ASSERT_TRUE(waitForTitle(server, isPaused, runSeconds)) << windowTitle(server);
        // The pause itself, as long as a person might hold one.
        std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
        ASSERT_TRUE(press(server, "space"));
        ASSERT_TRUE(waitUntilPlayingAt(server, 4.0)) << windowTitle(server);
        // 2: the start of the second scene, 20 s into the track.
        ASSERT_TRUE(press(server, "2"));
        ASSERT_TRUE(waitUntilPlayingAt(server, 21.5)) << windowTitle(server);
        ASSERT_TRUE(press(server, "Escape"));
        ASSERT_TRUE(demo.waitForExit(runSeconds));
        ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();
    }

    const std::vector<HeardWindow> heard = heardWindows(played);
    const auto loud = [](const HeardWindow& window) { return window.rms > 500; };
    const auto firstLoud = std::find_if(heard.begin(), heard.end(), loud);
    ASSERT_NE(firstLoud, heard.end()) << "nothing was heard";
    // The track starts at 200 Hz: the first whole window of it is a little on.
    EXPECT_NEAR((firstLoud + 1)->hertz, sweepStartHz + 1.5 * windowSeconds * sweepHzPerSecond, 15);

    // The pause: the longest silence while the music plays (a loaded machine may drop a buffer
    // or two elsewhere), after which the sweep goes on where it stopped.
    auto silent = heard.end();
    auto resumed = heard.end();
    for (auto quiet = std::find_if_not(firstLoud, heard.end(), loud); quiet != heard.end();) {
        const auto back = std::find_if(quiet, heard.end(), loud);
        // The silence after the run is no pause.
        if (back == heard.end())
            break;
        if (silent == heard.end() || back - quiet > resumed - silent) {
            silent = quiet;
            resumed = back;
        }
        quiet = std::find_if_not(back, heard.end(), loud);
    }
    ASSERT_NE(resumed, heard.end()) << "no silence with the music after it";
    ASSERT_GE(silent - firstLoud, 2);
    const double gapSeconds = double(resumed - silent) * windowSeconds;
    EXPECT_GE(gapSeconds, pauseSeconds - 0.3);
    // The windows either side of the gap may hold part silence: the ones beyond them are whole.
    const double before = (silent - 2)->hertz;
    const double after = (resumed + 1)->hertz;
    EXPECT_NEAR(after - before, 2 * windowSeconds * sweepHzPerSecond, 15)
        << "the music went on " << (after - before) / sweepHzPerSecond << " s across the pause";

    // The seek: the pitch jumps to the one of 20 s into the track, 1200 Hz.
    const auto jumped = std::find_if(resumed + 1, heard.end(),
                                     [](const HeardWindow& window) { return window.hertz > 900; });
    ASSERT_NE(jumped, heard.end()) << "the music never moved to 20 s";
    const double landedAt = ((jumped + 1)->hertz - sweepStartHz) / sweepHzPerSecond;
    EXPECT_NEAR(landedAt, 20.0 + 1.5 * windowSeconds, 0.4);
}

// The colour a screen shot is lit with, summed over its pixels.
struct LitColour
{
    double red = 0;
    double green = 0;
    double blue = 0;
    bool greenOnly() const { return green > 0 && red < green / 10 && blue < green / 10; }
    bool lit() const { return red + green + blue > 0; }
};

LitColour litColour(const ScreenShot& shot)
{
    LitColour colour;
    for (std::size_t i = 0; i < shot.rgba.size(); i += 4) {
        colour.red += shot.rgba[i];
        colour.green += shot.rgba[i + 1];
        colour.blue += shot.rgba[i + 2];
    }
    return colour;
}

TEST_F(Workbench, ASavedShaderShowsOnTheNextFramesAndABrokenOneLeavesThePictureAsItWas)
{
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                        {KALEIDOR_BINARY, "--windowed"});
    ASSERT_TRUE(demo.waitForWindow(runSeconds)) << demo.standardError();
    ASSERT_TRUE(waitUntilPlayingAt(server, 0.0)) << windowTitle(server);
    // Held in the cube orbit, where every frame looks much like the last, one frame after its
    // start: its first frame is drawn with the camera of the scene before, and shows nothing.
    ASSERT_TRUE(press(server, "space"));
    ASSERT_TRUE(press(server, "5"));
    ASSERT_TRUE(waitUntilPausedAt(server, "60.00")) << windowTitle(server);
    ASSERT_TRUE(press(server, "period"));
    ASSERT_TRUE(waitUntilPausedAt(server, "60.02")) << windowTitle(server);

    // A step on and one back: the frame of the step on, at least, has been drawn since.
    ScreenCamera camera(server);
    const auto pictureOfAFrameDrawnNow = [&]() {
        EXPECT_TRUE(press(server, "period"));
        EXPECT_TRUE(waitUntilPausedAt(server, "60.03")) << windowTitle(server);
        EXPECT_TRUE(press(server, "comma"));
        EXPECT_TRUE(waitUntilPausedAt(server, "60.02")) << windowTitle(server);
        return litColour(camera.take());
    };
    const LitColour asShipped = pictureOfAFrameDrawnNow();
    ASSERT_TRUE(asShipped.lit());
    ASSERT_FALSE(asShipped.greenOnly());

    const fs::path fragment = assets / "frag_shd.frag";
    const std::string shipped = readFileText(fragment);
    const auto waitForLine = [&](auto output, const std::string& line, long count) {
        return waitForOccurrences([&] { return (demo.*output)(); }, line, count, runSeconds);
    };

    // Every sprite green: the colour line of the shipped shader replaced.
    std::string green = shipped;
    const std::string colourLine = "colour = vec4(texel.rgb * shade,";
    ASSERT_NE(green.find(colourLine), std::string::npos);
    green.replace(green.find(colourLine), colourLine.size(), "colour = vec4(0.0, 1.0, 0.0,");
    std::ofstream(fragment) << green;
    ASSERT_TRUE(waitForLine(&RunningProgram::standardOutput, "Shaders reloaded\n", 1))
        << demo.standardError();
    EXPECT_TRUE(pictureOfAFrameDrawnNow().greenOnly());

    std::ofstream(fragment) << green << "\nnot glsl(\n";
    ASSERT_TRUE(waitForLine(&RunningProgram::standardError, "Shaders not reloaded", 1))
        << demo.standardError();
    EXPECT_TRUE(pictureOfAFrameDrawnNow().greenOnly()) << "the broken shader changed the picture";

    std::ofstream(fragment) << shipped;
    ASSERT_TRUE(waitForLine(&RunningProgram::standardOutput, "Shaders reloaded\n", 2))
        << demo.standardError();
    const LitColour again = pictureOfAFrameDrawnNow();
    EXPECT_NEAR(again.green / asShipped.green, 1.0, 0.05);
    EXPECT_NEAR(again.red / asShipped.red, 1.0, 0.05);

    ASSERT_TRUE(press(server, "Escape"));
    ASSERT_TRUE(demo.waitForExit(runSeconds));
    EXPECT_EQ(demo.exitCode(), 0);
    // The compiler's log once, for the one build that failed.
    const std::string errors = demo.standardError();
    EXPECT_EQ(occurrences(errors, "error: syntax error"), 1) << errors;
    EXPECT_EQ(occurrences(errors, "Shaders not reloaded"), 1) << errors;
}

// Full screen, each of the window's keys leaves the run as it was: the pass clock moves on one
// step a frame, neither held nor sent elsewhere.
class FullScreenKeys : public Workbench, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(FullScreenKeys, LeaveThePassClockSteppingOnceAFrame)
{
    assets.shortenMusic(8.0);
    const fs::path trace = assets / "run.trace";
    RunningProgram demo(server, assets.path(), {"ALSOFT_DRIVERS=null"},
                        tracedKaleidorCommand(trace));
    ASSERT_TRUE(demo.waitForWindow(runSeconds)) << demo.standardError();
    ASSERT_TRUE(waitUntilSomethingIsDrawn(server, runSeconds)) << demo.standardError();
    ASSERT_TRUE(press(server, GetParam()));
    ASSERT_TRUE(demo.waitForExit(runSeconds)) << "a held run never ends";
    ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();

    const std::vector<TracedFrame> frames = tracedFrames(dumpTrace(trace));
    ASSERT_GE(frames.size(), 2u);
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ(std::lround(std::stod(frames[i].clock) * 1000) -
                      std::lround(std::stod(frames[i - 1].clock) * 1000),
                  1)
            << "frame " << i << ":\n"
            << framesText(frames);
}

INSTANTIATE_TEST_SUITE_P(Keys, FullScreenKeys,
                         ::testing::Values("space", "Left", "Right", "shift+Left", "shift+Right",
                                           "comma", "period", "Home", "1", "2", "3", "4", "5", "6"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '+', '_');
                             return "key_" + name;
                         });

} // namespace
