// The Windows build as a party machine meets it: the zip unpacked into a fresh folder and
// kaleidor.exe run from there under Wine, each test with an X server, a Wine prefix and a
// PulseAudio null sink of its own. The zip is made first, by scripts/make-windows-zip.sh.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/screenCapture.h"
#include "support/steppedTones.h"
#include "support/unzippedWindowsEntry.h"
#include "support/videoProbe.h"
#include "support/wineSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wine's start in a new prefix, then the window; the whole short-track run well within it.
constexpr double windowSeconds = 60;
constexpr double exitSeconds = 60;

std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

bool printsFrameRates(const std::string& output)
{
    return std::regex_search(withoutCarriageReturns(output), std::regex("(^|\n)FPS: [0-9]+\n"));
}

TEST(WindowsZip, HoldsOneFolderWithTheExeTheAssetsTheReadmeAndTheNotices)
{
    UnzippedEntry entry;
    std::set<std::string> files;
    for (const auto& file : fs::recursive_directory_iterator(entry.folder()))
        if (file.is_regular_file())
            files.insert(fs::relative(file.path(), entry.folder()).generic_string());
    for (const char* expected :
         {"kaleidor.exe", "vertex_shd.vert", "frag_shd.frag", "pallo1.png", "authors.png",
          "velmorine.ogg", "README.txt", "licences/SFML.txt", "licences/libogg.txt",
          "licences/libvorbis.txt", "licences/mingw-w64-runtime.txt"})
        EXPECT_TRUE(files.count(expected)) << expected << " is not in the zip";

    // Linked statically: every DLL it imports comes with Windows itself.
    const CommandResult headers =
        runCommand({"x86_64-w64-mingw32-objdump", "-p", entry.exe().string()});
    ASSERT_EQ(headers.exitCode, 0) << headers.err;
    const std::set<std::string> windowsOwn = {"ADVAPI32.dll", "GDI32.dll",    "KERNEL32.dll",
                                              "msvcrt.dll",   "OPENGL32.dll", "USER32.dll",
                                              "WINMM.dll"};
    std::set<std::string> imported;
    const std::regex dllName(R"(DLL Name: (\S+))");
    for (std::sregex_iterator it(headers.out.begin(), headers.out.end(), dllName), end; it != end;
         ++it)
        imported.insert((*it)[1]);
    EXPECT_FALSE(imported.empty());
    for (const std::string& dll : imported)
        EXPECT_TRUE(windowsOwn.count(dll)) << "kaleidor.exe needs " << dll << " beside it";
    // A double-click opens no console window beside the demo.
    EXPECT_TRUE(
        std::regex_search(headers.out, std::regex(R"(Subsystem\s+00000002\s+\(Windows GUI\))")))
        << "kaleidor.exe is not a GUI program";
}

// How long the demo takes for a frame, seen from outside: the longest of three waits for the
// picture to change (the sprites move every frame), each a little longer than the frame itself.
// Zero when the picture does not change within the time.
double frameSeconds(const XvfbServer& server, double timeoutSeconds)
{
    ScreenCamera camera(server);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    ScreenShot last = camera.take();
    auto changed = std::chrono::steady_clock::now();
    double longest = 0;
    for (int changes = 0; changes < 4 && std::chrono::steady_clock::now() < deadline;) {
        ScreenShot shot = camera.take();
        if (shot.rgba == last.rgba)
            continue;
        const auto now = std::chrono::steady_clock::now();
        // The first change only starts the clock.
        if (changes++ > 0)
            longest = std::max(longest, std::chrono::duration<double>(now - changed).count());
        changed = now;
        last = std::move(shot);
    }
    return longest;
}

// What ends the run at once, as the party rules ask: Escape, the platform's exit hotkey (Alt+F4
// on Windows, through real key input), and the window's close request.
struct EndRow
{
    const char* name;
    std::function<bool(const XvfbServer&)> ask;
};

void PrintTo(const EndRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowsEnd : public ::testing::TestWithParam<EndRow>
{
};

TEST_P(WindowsEnd, EndsTheRunAtOnce)
{
    WineDesktop desktop;
    UnzippedEntry entry;
    RunningProgram demo(desktop.server, entry.folder(), desktop.wine.environment(),
                        desktop.wine.command(entry.exe(), {}));
    ASSERT_TRUE(demo.waitForWindow(windowSeconds)) << demo.standardError();
    const double frame = frameSeconds(desktop.server, 30);
    ASSERT_GT(frame, 0) << "the picture does not move";

    ASSERT_TRUE(GetParam().ask(desktop.server));
    // The request is seen in the next frame, which runs to its end, as does the one drawing
    // meanwhile; the teardown and Wine's exit besides, however slowly a loaded machine draws
    // (measured: 1.1 to 1.4 s in all, with 70 runnable threads on 15 cores and frames of a
    // quarter to half a second; not ended, the run goes on for the track's 86 s).
    const double endSeconds = 1.5 + 2 * frame;
    ASSERT_TRUE(demo.waitForExit(endSeconds))
        << GetParam().name << " did not end the run within " << endSeconds << " s";
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WindowsEnd,
    ::testing::Values(
        EndRow{"Escape", [](const XvfbServer& server) { return pressKey(server, "Escape"); }},
        EndRow{"AltF4", [](const XvfbServer& server) { return pressKey(server, "Alt_L+F4"); }},
        EndRow{"CloseRequest", [](const XvfbServer& server) { return sendCloseRequest(server); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure as a user meets it when a double-click started the exe: the box's whole text, a
// pattern.
struct NoConsoleRow
{
    const char* name;
    const char* removedAsset;             // or nullptr
    std::vector<std::string> environment; // added to the prefix's
    const char* boxText;
};

void PrintTo(const NoConsoleRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowsNoConsole : public ::testing::TestWithParam<NoConsoleRow>
{
};

// As a double-click starts it: `start /unix` hands the exe no standard streams and no console.
TEST_P(WindowsNoConsole, ShowsAFailureInAMessageBoxAndKeepsItsExitStatus)
{
    const NoConsoleRow& row = GetParam();
    WineDesktop desktop;
    UnzippedEntry entry;
    if (row.removedAsset != nullptr)
        fs::remove(entry.folder() / row.removedAsset);
    std::vector<std::string> environment = desktop.wine.environment();
    environment.insert(environment.end(), row.environment.begin(), row.environment.end());
    RunningProgram demo(desktop.server, entry.folder(), environment,
                        {"wine", "start", "/wait", "/unix", entry.exe().string()});
    ASSERT_TRUE(demo.waitForWindow(windowSeconds)) << "no message box";

    // Its text, read by a Windows program in the same prefix; a failure found once the demo's
    // window is open has that window shown first, and the box only after it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(exitSeconds);
    int readerExit = -1;
    std::string boxText;
    do {
        RunningProgram reader(desktop.server, entry.folder(), desktop.wine.environment(),
                              desktop.wine.command(KALEIDOR_MESSAGE_BOX_TEXT, {"Kaleidor"}));
        ASSERT_TRUE(reader.waitForExit(exitSeconds));
        readerExit = reader.exitCode();
        boxText = withoutCarriageReturns(reader.standardOutput());
    } while (readerExit != 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(readerExit, 0) << "no message box titled Kaleidor";
    EXPECT_TRUE(std::regex_match(boxText, std::regex(row.boxText))) << boxText;

    // Dismissed as a user would, it lets the program end with the failure's status.
    ASSERT_FALSE(demo.waitForExit(0.5)) << "the program did not wait for the box";
    ASSERT_TRUE(pressKey(desktop.server, "Return"));
    ASSERT_TRUE(demo.waitForExit(exitSeconds));
    EXPECT_EQ(demo.exitCode(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WindowsNoConsole,
    ::testing::Values(
        NoConsoleRow{"MissingAsset",
                     "pallo1.png",
                     {},
                     "kaleidor: pallo1.png is missing from Z:\\\\.*: the five assets belong "
                     "beside kaleidor.exe"},
        // Mesa as an old driver, through Wine's opengl32.
        NoConsoleRow{"OpenGlOlderThan33",
                     nullptr,
                     {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"},
                     "kaleidor: the GL driver gives OpenGL 2\\.1( [^,\n]+)?, but Kaleidor needs "
                     "OpenGL 3\\.3 or later"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsExe, EndsWithTheMusicWhichIsHeardWholeAndWritesTheFrameRate)
{
    WineDesktop desktop;
    UnzippedEntry entry;
    // Six seconds of tones that say where in the track they are.
    const SteppedTones track{12};
    writeSteppedTones(track, entry.folder() / "velmorine.ogg");

    const fs::path played = entry.folder() / "played.wav";
    SoundRecording recording(desktop.wine, played);
    RunningProgram demo(desktop.server, entry.folder(), desktop.wine.environment(),
                        desktop.wine.command(entry.exe(), {}));
    ASSERT_TRUE(demo.waitForExit(windowSeconds + exitSeconds)) << "the run outlived its music";
    recording.stop();
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
    EXPECT_TRUE(printsFrameRates(demo.standardOutput())) << demo.standardOutput();

    // The steps heard once each, in order, up to the last and none beyond: the track played to
    // its end and no further, not restarted. Wine's sound thread, woken late on a loaded
    // machine, drops what it should have played meanwhile (up to 0.75 s seen, the first half
    // second once), and leaves gaps of silence, which change nothing here; a track of another
    // length fails.
    const std::vector<int> heard = stepsHeard(played, track.steps + 8);
    const std::string listed = ::testing::PrintToString(heard);
    ASSERT_FALSE(heard.empty()) << "the music was not heard";
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << listed;
    EXPECT_EQ(heard.back(), track.steps - 1) << "the track did not end where it does: " << listed;
    EXPECT_GE(int(heard.size()), track.steps - 2)
        << "more than two steps were not heard: " << listed;
}

// Pictures as packed RGB, top row first: a screen shot's client area, or a captured frame.
struct RgbPicture
{
    int width = 0;
    int height = 0;
    std::string rgb;

    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(rgb.data()); }
};

RgbPicture rgbOf(const ScreenShot& shot, const ClientArea& area)
{
    RgbPicture picture{area.width, area.height, {}};
    picture.rgb.reserve(std::size_t(area.width) * area.height * 3);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            picture.rgb.append(reinterpret_cast<const char*>(shot.at(area.x + x, area.y + y)), 3);
    return picture;
}

void savePicture(const RgbPicture& picture, const fs::path& path)
{
    ScreenShot shot{picture.width, picture.height, {}};
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
        shot.rgba.insert(shot.rgba.end(), picture.rgb.begin() + i, picture.rgb.begin() + i + 3);
        shot.rgba.push_back(255);
    }
    saveScreenShot(shot, path);
}

// The mean over every pixel and channel of the absolute difference, in levels of 255.
double meanDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes)
{
    double sum = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / bytes;
}

// A picture reduced to a grid of cells, each the mean of its RGB, so that pictures drawn at
// different sizes can be compared.
struct Grid
{
    int columns;
    int rows;
};
// Enough to tell the cube's sprites from the black around them.
constexpr Grid outlineGrid{40, 20};
// Fine enough to see the sprites move from one tenth of a second to the next: in a grid as
// coarse as the outline's, the cube's outline, which stays put for a second, hides their motion,
// and the tenths around the moment shown differ by less than the picture's sizes do (measured
// at 1920 x 1080: 2.62 levels for the moment, 2.66 to 2.80 for the four tenths around it; in
// this grid 4.96 for the moment, 7.37 and 8.31 for its neighbours).
constexpr Grid momentGrid{320, 180};
// The size the moment is searched at: two pixels of it to a cell of the moment's grid.
constexpr int searchWidth = 640;
constexpr int searchHeight = 360;

using Cells = std::vector<double>;

Cells cellsOf(const std::uint8_t* rgb, int width, int height, Grid grid)
{
    Cells cells(std::size_t(grid.columns) * grid.rows * 3, 0.0);
    const int cellWidth = width / grid.columns;
    const int cellHeight = height / grid.rows;
    for (int y = 0; y < grid.rows * cellHeight; ++y)
        for (int x = 0; x < grid.columns * cellWidth; ++x)
            for (int c = 0; c < 3; ++c)
                cells[((y / cellHeight) * grid.columns + x / cellWidth) * 3 + c] +=
                    rgb[(std::size_t(y) * width + x) * 3 + c];
    for (double& cell : cells)
        cell /= cellWidth * cellHeight;
    return cells;
}

double meanDifference(const Cells& a, const Cells& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / a.size();
}

double litShare(const Cells& cells)
{
    int lit = 0;
    for (std::size_t i = 0; i < cells.size(); i += 3)
        lit += std::max({cells[i], cells[i + 1], cells[i + 2]}) > 24;
    return double(lit) / (cells.size() / 3);
}

// The Linux build's capture of a range of the demo at `fps` and at this size, as packed RGB
// frames one after the other. Lossless, so every pixel is the one drawn.
std::vector<RgbPicture> linuxFrames(const fs::path& assets, const std::string& from,
                                    const std::string& to, int fps, int width, int height,
                                    const fs::path& folder)
{
    const fs::path video = folder / "linux.mkv";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const CommandResult captured =
        runCommand({KALEIDOR_BINARY, "--capture", video.string(), "--from", from, "--to", to,
                    "--fps", std::to_string(fps), "--size", size, "--jobs", "4", "--lossless",
                    "--no-audio", "--quiet", "--assets", assets.string()});
    if (captured.exitCode != 0)
        throw std::runtime_error("the Linux capture failed: " + captured.err);
    const CommandResult decoded = runCommand({"ffmpeg", "-v", "error", "-i", video.string(), "-f",
                                              "rawvideo", "-pix_fmt", "rgb24", "-"});
    fs::remove(video);
    if (decoded.exitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + decoded.err);
    const std::size_t frameBytes = std::size_t(width) * height * 3;
    std::vector<RgbPicture> frames;
    for (std::size_t at = 0; at + frameBytes <= decoded.out.size(); at += frameBytes)
        frames.push_back({width, height, decoded.out.substr(at, frameBytes)});
    return frames;
}

// The display frame (60 a second) nearest to the picture, from the Linux build's frames ten a
// second between `from` and `to` seconds, captured smaller and compared in the moment's grid.
std::int64_t nearestDisplayFrame(const RgbPicture& picture, const fs::path& assets, double from,
                                 double to, const fs::path& folder)
{
    const Cells shown = cellsOf(picture.bytes(), picture.width, picture.height, momentGrid);
    const std::vector<RgbPicture> frames = linuxFrames(
        assets, std::to_string(from), std::to_string(to), 10, searchWidth, searchHeight, folder);
    if (frames.empty())
        throw std::runtime_error("the Linux capture holds no frame");
    std::size_t nearest = 0;
    double closest = 256;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double difference = meanDifference(
            shown, cellsOf(frames[i].bytes(), frames[i].width, frames[i].height, momentGrid));
        if (difference < closest) {
            closest = difference;
            nearest = i;
        }
    }
    return std::llround(from * 60) + std::int64_t(nearest) * 6;
}

struct FullScreenRow
{
    const char* name;
    // Wine cannot change the mode of an Xvfb screen, so 1280 x 720 is the screen's own.
    const char* screen;
    std::vector<std::string> sizeArguments;
    int width;
    int height;
};

void PrintTo(const FullScreenRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowsFullScreen : public ::testing::TestWithParam<FullScreenRow>
{
};

// The Linux window fits its projection to 16:9 at its first resize, which X11 sends as the
// window appears; Windows sends none, so the exe handles one itself before its first frame.
// Without it the picture stays stretched to the start-up projection's 4:3, a third wider.
TEST_P(WindowsFullScreen, ShowsTheLinuxBuildsPictureFromTheFirstFrames)
{
    const FullScreenRow& row = GetParam();
    WineDesktop desktop(row.screen);
    UnzippedEntry entry;
    // Steady: each picture shown is a display frame of 60 a second, as a capture draws them.
    std::vector<std::string> arguments = {"--from", "65", "--steady"};
    arguments.insert(arguments.end(), row.sizeArguments.begin(), row.sizeArguments.end());
    RunningProgram demo(desktop.server, entry.folder(), desktop.wine.environment(),
                        desktop.wine.command(entry.exe(), arguments));

    // The music, whose clock the picture follows, starts once the window is there: the moment
    // shown lies between 65 s and 65 s plus the time from the last look that found no window.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(windowSeconds);
    auto noWindowYet = std::chrono::steady_clock::now();
    std::optional<ClientArea> area;
    while (!(area = kaleidorClientArea(desktop.server)) &&
           std::chrono::steady_clock::now() < deadline) {
        noWindowYet = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(area) << demo.standardError();
    // The first picture with the cube's sprites.
    ScreenCamera camera(desktop.server);
    RgbPicture shown;
    for (bool lit = false; !lit && std::chrono::steady_clock::now() < deadline;) {
        area = kaleidorClientArea(desktop.server);
        if (!area || area->width != row.width || area->height != row.height) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        shown = rgbOf(camera.take(), *area);
        lit = litShare(cellsOf(shown.bytes(), shown.width, shown.height, outlineGrid)) > 0.2;
    }
    const double lookedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - noWindowYet).count();
    ASSERT_EQ(shown.width, row.width)
        << "no full-screen window of the size asked for: "
        << (area ? std::to_string(area->width) + "x" + std::to_string(area->height) + " at " +
                       std::to_string(area->x) + "," + std::to_string(area->y)
                 : "none")
        << "\n"
        << demo.standardError();
    ASSERT_TRUE(pressKey(desktop.server, "Escape"));
    ASSERT_TRUE(demo.waitForExit(exitSeconds));
    ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();

    // The moment found among frames ten a second, then the display frames on either side of it
    // captured at the full size and compared pixel for pixel.
    ScratchDirectory scratch;
    const std::int64_t nearest = nearestDisplayFrame(
        shown, entry.folder(), 65, std::min(65 + lookedSeconds + 0.2, 74.9), scratch.path());
    const auto moment = [](double frame) { return std::to_string(frame / 60); };
    const std::vector<RgbPicture> frames =
        linuxFrames(entry.folder(), moment(nearest - 6.5), moment(nearest + 6.5), 60, row.width,
                    row.height, scratch.path());
    ASSERT_FALSE(frames.empty());
    double closest = 256;
    const RgbPicture* closestFrame = nullptr;
    for (const RgbPicture& frame : frames) {
        const double difference = meanDifference(shown.bytes(), frame.bytes(), shown.rgb.size());
        if (difference < closest) {
            closest = difference;
            closestFrame = &frame;
        }
    }
    // Measured: 0.37 levels at both sizes, Wine's GL and the capture's EGL on the same llvmpipe;
    // 42.7 at 1280 x 720 with the picture stretched to the start-up projection's 4:3.
    if (closest > 1.5) {
        const fs::path saved = fs::path(KALEIDOR_TEST_OUTPUT_DIR) / "windows-full-screen-";
        savePicture(shown, fs::path(saved).concat(std::string(row.name) + "-wine.png"));
        savePicture(*closestFrame, fs::path(saved).concat(std::string(row.name) + "-linux.png"));
    }
    EXPECT_LE(closest, 1.5) << "levels of 255 between the pictures, pixel for pixel";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowsFullScreen,
    ::testing::Values(
        FullScreenRow{"At1280x720", "1280x720x24", {}, 1280, 720},
        FullScreenRow{
            "TheDesktopsOwn1920x1080", "1920x1080x24", {"--size", "desktop"}, 1920, 1080}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadInputRow
{
    const char* name;
    std::vector<std::string> arguments;
    const char* removedAsset; // or nullptr
    int exitCode;
    const char* errorLine; // the whole of standard error, a pattern
};

void PrintTo(const BadInputRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowsBadInput : public ::testing::TestWithParam<BadInputRow>
{
};

TEST_P(WindowsBadInput, GetsOneLineAndItsExitStatus)
{
    const BadInputRow& row = GetParam();
    WineDesktop desktop;
    UnzippedEntry entry;
    if (row.removedAsset != nullptr)
        fs::remove(entry.folder() / row.removedAsset);
    RunningProgram demo(desktop.server, entry.folder(), desktop.wine.environment(),
                        desktop.wine.command(entry.exe(), row.arguments));
    ASSERT_TRUE(demo.waitForExit(windowSeconds + exitSeconds));
    EXPECT_EQ(demo.exitCode(), row.exitCode);
    const std::string error = withoutCarriageReturns(demo.standardError());
    EXPECT_TRUE(std::regex_match(error, std::regex(std::string(row.errorLine) + "\n"))) << error;
    EXPECT_EQ(demo.standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowsBadInput,
    ::testing::Values(
        BadInputRow{"MissingAsset",
                    {},
                    "pallo1.png",
                    1,
                    "kaleidor: pallo1.png is missing from Z:\\\\.*: the five assets belong beside "
                    "kaleidor.exe"},
        BadInputRow{"UnknownOption", {"--colour", "red"}, nullptr, 2, "kaleidor: .*--colour.*"},
        // The desktop's own refusal of a mode the display lacks, before any window opens.
        BadInputRow{"SizeTheDisplayLacks",
                    {"--size", "7680x4320"},
                    nullptr,
                    1,
                    "kaleidor: the display has no 7680x4320 full-screen mode \\(it has .*\\)"},
        BadInputRow{"Capture",
                    {"--capture", "demo.mp4"},
                    nullptr,
                    2,
                    "kaleidor: --capture needs the Linux build: on Windows Kaleidor plays live "
                    "only"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
