// The whole demo as a user meets it: the real program in a copy of the assets, on an X server of
// its own, playing the whole soundtrack into a wave file through OpenAL Soft's file writer.
// A preloaded call marker records every buffer swap with its time and puts a "frame" line on
// standard output after each one, among the program's own "FPS: " lines.
#include "support/callLog.h"
#include "support/programRun.h"
#include "support/screenCapture.h"

#include <SFML/Audio/InputSoundFile.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <optional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Generous: start-up on a loaded 2-core machine takes seconds; the track itself is added.
constexpr double startSeconds = 120;
constexpr double endSeconds = 120;
// How often the screen is looked at while the demo runs.
constexpr double shotIntervalSeconds = 1.0;

// Where each scene begins on the demo's clock; the last lasts until the music ends.
constexpr std::array<double, 6> sceneStarts = {0, 20, 40, 48, 60, 75};

int sceneAt(double demoSeconds)
{
    int scene = 1;
    for (int k = 1; k < 6; ++k)
        if (demoSeconds >= sceneStarts[k])
            scene = k + 1;
    return scene;
}

struct Interval
{
    double from;
    double to;
};

// What a screenshot shows, measured without knowing the scene.
struct Look
{
    double litShare = 0;    // pixels with a channel clearly above the black clear colour
    int litCells = 0;       // of the 16 x 9 cells of 80 x 80 pixels, those with >= 1 % lit
    double solidCentre = 0; // of the 160 x 90 pixels around the centre, those not black
    long strays = 0;        // pixels not black outside the middle, where the credits card lies
    double brightShare = 0; // pixels with a channel above 150, such as the credits' lettering
};

// The credits card, seen by the identity camera, lies well inside this box of the screen.
constexpr int cardBoxLeft = 320, cardBoxRight = 960, cardBoxTop = 80, cardBoxBottom = 640;

Look lookAt(const ScreenShot& shot)
{
    Look look;
    std::array<std::array<int, 16>, 9> cellLit{};
    long lit = 0;
    long bright = 0;
    long solid = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const std::uint8_t* p = shot.at(x, y);
            const int brightest = std::max({p[0], p[1], p[2]});
            if (brightest > 40) {
                ++lit;
                ++cellLit[std::min(8, y / 80)][std::min(15, x / 80)];
            }
            bright += brightest > 150;
            const bool black = brightest <= 8;
            const bool centre =
                std::abs(2 * x - shot.width) < 160 && std::abs(2 * y - shot.height) < 90;
            solid += centre && !black;
            const bool inCardBox =
                x >= cardBoxLeft && x < cardBoxRight && y >= cardBoxTop && y < cardBoxBottom;
            look.strays += !inCardBox && !black;
        }
    for (const auto& row : cellLit)
        for (int count : row)
            look.litCells += count >= 64;
    const double pixels = double(shot.width) * shot.height;
    look.litShare = lit / pixels;
    look.brightShare = bright / pixels;
    look.solidCentre = solid / (160.0 * 90.0);
    return look;
}

// The credits card: one solid picture in the middle, lettering on it, black all around.
bool showsCredits(const Look& look)
{
    return look.solidCentre >= 0.9 && look.strays == 0 && look.brightShare >= 0.002;
}

// Sprites of a field: lit spots reaching several parts of the screen, and not the credits.
bool showsSprites(const Look& look)
{
    return look.litCells >= 4 && !showsCredits(look);
}

struct Shot
{
    double requested; // on the marker's clock, before asking the server
    double returned;  // after the picture arrived
    fs::path file;
    Look look;
};

std::string describe(const Look& look)
{
    std::ostringstream out;
    out << std::setprecision(3) << "lit " << look.litShare << " in " << look.litCells
        << " cells, solid centre " << look.solidCentre << ", strays " << look.strays << ", bright "
        << look.brightShare;
    return out.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What sox says of a sound file: its length and its RMS amplitude (1.0 is full scale).
struct SoundFacts
{
    double seconds = 0;
    double rmsAmplitude = 0;
};

SoundFacts measureSound(const fs::path& file)
{
    const fs::path report = file.string() + ".stat";
    const std::string command = "sox '" + file.string() + "' -n stat 2> '" + report.string() + "'";
    SoundFacts facts;
    if (std::system(command.c_str()) != 0)
        return facts;
    for (const auto& line : linesOf(readFileText(report))) {
        std::smatch match;
        if (std::regex_match(line, match, std::regex(R"(Length \(seconds\):\s+([0-9.]+))")))
            facts.seconds = std::stod(match[1]);
        if (std::regex_match(line, match, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))")))
            facts.rmsAmplitude = std::stod(match[1]);
    }
    return facts;
}

TEST(FullRun, PlaysTheWholeTrackShowingEverySceneAndCountingEveryFrame)
{
    XvfbServer server;
    AssetsCopy assets;
    sf::InputSoundFile track;
    ASSERT_TRUE(track.openFromFile((assets / "velmorine.ogg").string()));
    const double trackSeconds = track.getDuration().asSeconds();
    ASSERT_GT(trackSeconds, sceneStarts.back()) << "a track this short never shows the credits";

    // OpenAL Soft's wave writer plays into a file, in real time, instead of a sound card.
    const fs::path played = assets / "played.wav";
    const fs::path openAlConfig = assets / "alsoft.conf";
    std::ofstream(openAlConfig) << "[wave]\nfile = " << played.string() << "\n";
    const fs::path callLog = assets / "calls.log";
    std::vector<std::string> environment = {"ALSOFT_DRIVERS=wave",
                                            "ALSOFT_CONF=" + openAlConfig.string()};
    for (const auto& entry : callMarkerEnvironment(callLog, true))
        environment.push_back(entry);

    const double spawned = monotonicSeconds();
    RunningProgram demo(server, assets.path(), environment);
    ScreenCamera camera(server);
    std::vector<Shot> shots;
    const double deadline = spawned + startSeconds + trackSeconds + endSeconds;
    while (!demo.waitForExit(shotIntervalSeconds)) {
        ASSERT_LT(monotonicSeconds(), deadline) << "the run did not end with its soundtrack";
        if (callsNamed(readCallLog(callLog), "swap").empty())
            continue; // nothing drawn yet
        Shot shot;
        shot.requested = monotonicSeconds();
        const ScreenShot picture = camera.take();
        shot.returned = monotonicSeconds();
        shot.look = lookAt(picture);
        shot.file = assets / ("shot-" + std::to_string(shots.size()) + ".png");
        saveScreenShot(picture, shot.file);
        shots.push_back(shot);
    }
    const double ended = monotonicSeconds();
    ASSERT_EQ(demo.exitCode(), 0) << demo.standardError();

    const auto calls = readCallLog(callLog);
    const auto swaps = callsNamed(calls, "swap");
    // rec[k] is the moment frame k (from 1) had been presented; the program's clock readings of
    // frame k fall between rec[k] and rec[k + 1].
    std::vector<double> rec = {spawned};
    for (const auto& swap : swaps)
        rec.push_back(swap.seconds);
    rec.push_back(ended);
    // The last frame is surely on screen until the teardown's last call: right after it the
    // window library restores the screen and unmaps the window, and a shot shows bare black.
    double lastFrameShownUntil = swaps.empty() ? spawned : swaps.back().seconds;
    for (const auto& deleted : callsNamed(calls, "glDeleteProgram"))
        lastFrameShownUntil = std::max(lastFrameShownUntil, deleted.seconds);
    const int frames = static_cast<int>(swaps.size());
    ASSERT_GT(frames, 0);

    // Standard output: the marker's "frame" after each swap and the program's own lines.
    std::vector<int> lineFrames; // the frame after which each "FPS: " line was written
    {
        SCOPED_TRACE("frame-rate lines");
        int framesSoFar = 0;
        int framesSinceLine = 0;
        for (const auto& line : linesOf(demo.standardOutput())) {
            if (line == "frame") {
                ++framesSoFar;
                ++framesSinceLine;
                continue;
            }
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, std::regex("FPS: ([1-9][0-9]*)")))
                << "not a frame-rate line: " << line;
            // The count is of the frames drawn since the line before, the one just done included.
            EXPECT_EQ(std::stoi(match[1]), framesSinceLine) << "line " << lineFrames.size() + 1;
            lineFrames.push_back(framesSoFar);
            framesSinceLine = 0;
        }
        EXPECT_EQ(framesSoFar, frames) << "every presented frame is counted";
        ASSERT_FALSE(lineFrames.empty());
        // A line comes at the first frame whose clock reading is a whole second (in whole
        // milliseconds) after the last line's: bounded by the swaps around both readings.
        for (std::size_t i = 1; i < lineFrames.size(); ++i) {
            const int previous = lineFrames[i - 1];
            const int current = lineFrames[i];
            EXPECT_GT(rec[current + 1] - rec[previous], 0.999) << "line " << i + 1 << " came early";
            EXPECT_LT(rec[current - 1] - rec[previous + 1], 1.001)
                << "line " << i + 1 << " came late: a frame before it was already a second on";
        }
        EXPECT_LE(lineFrames.size(), static_cast<std::size_t>(ended - spawned));
    }

    // The demo's clock started before the first frame; the first line pins it down further: the
    // frame before that line read less than a second, the frame of the line a second or more.
    const int firstLine = lineFrames.front();
    const double clockStartLatest = std::min(rec[1], rec[firstLine + 1] - 1.0);
    const double clockStartEarliest = std::max(spawned, rec[firstLine - 1] - 1.0);
    ASSERT_LT(clockStartEarliest, clockStartLatest);

    {
        SCOPED_TRACE("the soundtrack");
        // The music ends the run, so the program ran for at least the track's length.
        EXPECT_GE(ended - clockStartEarliest, trackSeconds);
        const SoundFacts sound = measureSound(played);
        const SoundFacts original = measureSound(assets / "velmorine.ogg");
        // The device is open from before the music starts until after it stops.
        EXPECT_GE(sound.seconds, trackSeconds - 0.05);
        EXPECT_LE(sound.seconds, ended - spawned);
        // Not silence: about as loud as the track itself, a little silence at the ends aside.
        EXPECT_GT(sound.rmsAmplitude, 0.5 * original.rmsAmplitude)
            << "what was played is too quiet";
    }

    // Which frame a shot shows: its image reached the server after the swap before it began and
    // before the swap after it ended, so frame j is possible when rec[j - 1] < returned and
    // rec[j + 2] > requested. Frame j drew the scene of its clock reading, between rec[j - 1]
    // and rec[j] on the marker's clock. Until frame 2's image has surely arrived the screen may
    // be black: nothing drawn yet, or frame 1, drawn before any camera was uploaded.
    std::array<int, 7> certainShots{};
    for (const Shot& shot : shots) {
        if (rec[std::min(3, frames + 1)] > shot.requested || shot.returned > lastFrameShownUntil)
            continue;
        std::optional<Interval> demoTime;
        for (int j = 1; j <= frames; ++j) {
            if (!(rec[j - 1] < shot.returned && rec[std::min(j + 2, frames + 1)] > shot.requested))
                continue;
            const Interval frameTime = {rec[j - 1] - clockStartLatest, rec[j] - clockStartEarliest};
            demoTime = demoTime ? Interval{std::min(demoTime->from, frameTime.from),
                                           std::max(demoTime->to, frameTime.to)}
                                : frameTime;
        }
        if (!demoTime || sceneAt(demoTime->from) != sceneAt(demoTime->to))
            continue; // near a scene change, or before the first frame: no certain scene
        const int scene = sceneAt(demoTime->from);
        // Scenes 1, 3 and 4 move the camera a fixed step per frame, so on a fast machine it may
        // leave its field before the scene ends: there only the scene's first shot must show
        // sprites, and the later ones at least no credits.
        const bool stepsPerFrame = scene == 1 || scene == 3 || scene == 4;
        const bool asExpected = scene == 6 ? showsCredits(shot.look)
                                : stepsPerFrame && certainShots[scene] > 0
                                    ? !showsCredits(shot.look)
                                    : showsSprites(shot.look);
        ++certainShots[scene];
        if (!asExpected) {
            const fs::path kept =
                fs::path(KALEIDOR_TEST_OUTPUT_DIR) /
                ("fullRun-scene" + std::to_string(scene) + "-" + shot.file.filename().string());
            fs::create_directories(kept.parent_path());
            fs::copy_file(shot.file, kept, fs::copy_options::overwrite_existing);
            ADD_FAILURE() << "scene " << scene << " at demo seconds " << demoTime->from << " to "
                          << demoTime->to << " shows " << describe(shot.look) << "; kept as "
                          << kept;
        }
    }
    for (int scene = 1; scene <= 6; ++scene)
        EXPECT_GT(certainShots[scene], 0) << "no screenshot certainly inside scene " << scene;
}

} // namespace
