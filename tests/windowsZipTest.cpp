// The Windows build as a party machine meets it: the zip unpacked into a fresh folder and
// kaleidor.exe run from there under Wine, each test with an X server, a Wine prefix and a
// PulseAudio null sink of its own. The zip is made first, by scripts/make-windows-zip.sh.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/screenCapture.h"
#include "support/videoProbe.h"
#include "support/wineSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path windowsZip = KALEIDOR_WINDOWS_ZIP;
const std::string entryName = fs::path(windowsZip).stem().string();
// Wine's start in a new prefix, then the window; the whole short-track run well within it.
constexpr double windowSeconds = 60;
constexpr double exitSeconds = 60;

// The zip unpacked into a fresh folder, as a user would.
class UnzippedEntry
{
public:
    UnzippedEntry()
    {
        const CommandResult unzipped =
            runCommand({"unzip", "-q", windowsZip.string(), "-d", scratch.path().string()});
        if (unzipped.exitCode != 0)
            throw std::runtime_error("unzip failed: " + unzipped.err);
    }
    fs::path folder() const { return scratch / entryName; }
    fs::path exe() const { return folder() / "kaleidor.exe"; }

private:
    ScratchDirectory scratch;
};

// A Windows desktop on Linux: the X server roomy enough for a 1280 x 720 window with Wine's own
// title bar and border, and the prefix with its sound server.
struct WineDesktop
{
    XvfbServer server{"1600x900x24"};
    WineSession wine{server};
};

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
}

TEST(WindowsExe, PlaysFromTheUnzippedFolderUntilEscape)
{
    WineDesktop desktop;
    UnzippedEntry entry;
    RunningProgram demo(desktop.server, entry.folder(), desktop.wine.environment(),
                        desktop.wine.command(entry.exe(), {}));
    ASSERT_TRUE(demo.waitForWindow(windowSeconds)) << demo.standardError();
    ScreenCamera camera(desktop.server);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto drawn = [&] {
        const ScreenShot shot = camera.take();
        return std::any_of(shot.rgba.begin(), shot.rgba.end(), [](auto c) { return c > 64; });
    };
    while (!drawn() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(pressKey(desktop.server, "Escape"));
    ASSERT_TRUE(demo.waitForExit(exitSeconds)) << "Escape did not end the run";
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
}

TEST(WindowsExe, EndsWithTheMusicWhichIsHeardWholeAndWritesTheFrameRate)
{
    WineDesktop desktop;
    UnzippedEntry entry;
    // Six seconds from the middle of the track, loud from the first sample to the last.
    const fs::path music = entry.folder() / "velmorine.ogg";
    const fs::path shorter = entry.folder() / "shorter.ogg";
    ASSERT_EQ(runCommand({"sox", music.string(), shorter.string(), "trim", "30", "6"}).exitCode, 0);
    fs::rename(shorter, music);
    const HeardSound track = measureHeardSound(music);

    const fs::path played = entry.folder() / "played.wav";
    SoundRecording recording(desktop.wine, played);
    RunningProgram demo(desktop.server, entry.folder(), desktop.wine.environment(),
                        desktop.wine.command(entry.exe(), {}));
    ASSERT_TRUE(demo.waitForExit(windowSeconds + exitSeconds)) << "the run outlived its music";
    recording.stop();
    EXPECT_EQ(demo.exitCode(), 0) << demo.standardError();
    EXPECT_TRUE(printsFrameRates(demo.standardOutput())) << demo.standardOutput();

    // The track's length within what Wine changes on a loaded machine: its sound thread, woken
    // late, may skip what it should have played meanwhile (up to 0.75 s in 4 s, with twice as
    // many runnable threads as cores). The gaps of silence PulseAudio plays meanwhile are not
    // counted: they once made 6 s heard as 7.6 s.
    const HeardSound heard = measureHeardSound(played);
    EXPECT_NEAR(heard.seconds, track.seconds, 1.25) << "the track was not heard as it is";
    EXPECT_GT(heard.rmsAmplitude, track.rmsAmplitude / 2) << "the music was not heard";
}

// A picture reduced to cells of 32 x 36 pixels, each the mean of its RGB, 0 to 255: the live
// window's picture and the capture's, stretched to it, give the same cells.
using Cells = std::vector<double>;
constexpr int cellColumns = 40;
constexpr int cellRows = 20;

Cells cellsOf(const ScreenShot& shot, const ClientArea& area)
{
    Cells cells(cellColumns * cellRows * 3, 0.0);
    const int cellWidth = area.width / cellColumns;
    const int cellHeight = area.height / cellRows;
    for (int y = 0; y < cellRows * cellHeight; ++y)
        for (int x = 0; x < cellColumns * cellWidth; ++x)
            for (int c = 0; c < 3; ++c)
                cells[((y / cellHeight) * cellColumns + x / cellWidth) * 3 + c] +=
                    shot.at(area.x + x, area.y + y)[c];
    for (double& cell : cells)
        cell /= cellWidth * cellHeight;
    return cells;
}

double meanDifference(const Cells& a, const std::uint8_t* b)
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

// The Linux build's frames, ten a second from `from` to `to`, as the live window shows them: the
// capture fits its projection to 16:9, while a window keeps the start-up projection of 4:3
// until it is resized, so the live picture is the middle three quarters of the captured one
// stretched to the full width. Each frame comes reduced to cells as cellsOf reduces a shot.
std::string linuxFramesAsLiveCells(const fs::path& assets, double from, double to,
                                   const fs::path& folder)
{
    const fs::path video = folder / "linux.mkv";
    const CommandResult captured =
        runCommand({KALEIDOR_BINARY, "--capture", video.string(), "--from", std::to_string(from),
                    "--to", std::to_string(to), "--fps", "10", "--lossless", "--no-audio",
                    "--quiet", "--assets", assets.string()});
    if (captured.exitCode != 0)
        throw std::runtime_error("the Linux capture failed: " + captured.err);
    const std::string filter = "crop=960:720:160:0,scale=" + std::to_string(cellColumns) + ":" +
                               std::to_string(cellRows) + ":flags=area";
    const CommandResult cells = runCommand({"ffmpeg", "-v", "error", "-i", video.string(), "-vf",
                                            filter, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (cells.exitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + cells.err);
    return cells.out;
}

TEST(WindowsExe, ShowsTheCubeOrbitAsTheLinuxBuildDrawsIt)
{
    WineDesktop desktop;
    UnzippedEntry entry;
    constexpr double from = 65;
    const auto started = std::chrono::steady_clock::now();
    // Steady: the picture follows the clock, so it is the Linux build's picture of some moment
    // between the start and the screenshot.
    RunningProgram demo(
        desktop.server, entry.folder(), desktop.wine.environment(),
        desktop.wine.command(entry.exe(), {"--from", "65", "--windowed", "--steady"}));
    ASSERT_TRUE(demo.waitForWindow(windowSeconds)) << demo.standardError();
    ScreenCamera camera(desktop.server);
    ScreenShot shot;
    std::optional<ClientArea> area;
    Cells windows;
    // Drawn once the client area shows the cube's sprites.
    const auto deadline = started + std::chrono::duration<double>(windowSeconds);
    for (bool lit = false; !lit && std::chrono::steady_clock::now() < deadline;) {
        area = kaleidorClientArea(desktop.server);
        shot = camera.take();
        lit = area && area->width == 1280 && area->height == 720 &&
              litShare(windows = cellsOf(shot, *area)) > 0.2;
    }
    const double ranSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(area && area->width == 1280 && area->height == 720) << "no 1280 x 720 window";
    ASSERT_TRUE(pressKey(desktop.server, "Escape"));
    ASSERT_TRUE(demo.waitForExit(exitSeconds));

    ScratchDirectory scratch;
    const std::string linux = linuxFramesAsLiveCells(
        entry.folder(), from, std::min(from + ranSeconds + 1, 74.9), scratch.path());
    const std::size_t frameBytes = windows.size();
    ASSERT_GE(linux.size(), frameBytes);
    double closest = 255;
    double closestLitShare = 0;
    for (std::size_t at = 0; at + frameBytes <= linux.size(); at += frameBytes) {
        const auto* frame = reinterpret_cast<const std::uint8_t*>(linux.data() + at);
        const double difference = meanDifference(windows, frame);
        if (difference < closest) {
            closest = difference;
            closestLitShare = litShare(Cells(frame, frame + frameBytes));
        }
    }
    // Measured: 1.1 levels, the sprites placed alike; 2.8 when mingw's rand() placed them. What
    // remains is the projection's stretch and the nearest frame being up to 50 ms away.
    if (closest > 3)
        saveScreenShot(shot, fs::path(KALEIDOR_TEST_OUTPUT_DIR) / "windows-cube-orbit.png");
    EXPECT_LE(closest, 3) << "levels of 255 between the pictures' cells";
    EXPECT_NEAR(litShare(windows), closestLitShare, 0.03);
}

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
