// An OpenGL older than 3.3, as a party's old driver or a virtual machine's basic adapter gives
// it (Mesa held to 2.1): on every platform the run ends at once with one line naming the version
// the driver gave and the one Kaleidor needs, and exit status 1, before anything is drawn or
// played. One table over the platforms; each row needs what its platform needs (the Linux
// folder's tarball, the Windows zip and Wine), and CMake registers the rows by those needs.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/unzippedWindowsEntry.h"
#include "support/videoProbe.h"
#include "support/wineSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Mesa as an old driver: OpenGL 2.1 and GLSL 1.20 at most.
const std::vector<std::string> oldGl = {"MESA_GL_VERSION_OVERRIDE=2.1",
                                        "MESA_GLSL_VERSION_OVERRIDE=120"};

// From the program's start to its end (measured: 0.1 to 0.3 s on Linux, 0.7 to 1.1 s under Wine
// in a prefix made beforehand); a run that goes on plays the 86 s soundtrack.
constexpr double endSeconds = 15;

// How one platform's run went, as its user sees it.
struct OldGlRun
{
    bool ended = false;
    int exitCode = -1;
    std::string output;
    std::string errors; // without the window library's own notices and Windows' line ends
    std::vector<std::string> traces; // what it drew or played: each a sentence
};

std::vector<std::string> withOldGl(std::vector<std::string> environment)
{
    environment.insert(environment.end(), oldGl.begin(), oldGl.end());
    return environment;
}

// Waits a bounded time for the program's end and reads what it wrote.
OldGlRun ending(RunningProgram& program)
{
    OldGlRun run;
    run.ended = program.waitForExit(endSeconds);
    run.exitCode = program.exitCode();
    run.output = program.standardOutput();
    std::string errors = program.standardError();
    errors.erase(std::remove(errors.begin(), errors.end(), '\r'), errors.end());
    run.errors = withoutWindowNotices(errors);
    return run;
}

// OpenAL Soft writing whatever is played into a file instead of a sound card: the file is made
// when the program opens the sound device, which it does only once it plays.
class SoundToFile
{
public:
    SoundToFile()
    {
        scratch.writeFile("alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" +
                                             (scratch / "played.wav").string() + "\n");
    }
    std::vector<std::string> environment() const
    {
        return {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + (scratch / "alsoft.conf").string()};
    }
    void addTrace(OldGlRun& run) const
    {
        if (fs::exists(scratch / "played.wav"))
            run.traces.push_back("the sound device was opened to play");
    }

private:
    ScratchDirectory scratch;
};

// The program of the Linux folder or of the build, in a folder of its own with the assets.
OldGlRun linuxProgram(const fs::path& folder, const fs::path& program)
{
    XvfbServer server;
    SoundToFile sound;
    OldGlRun run;
    {
        RunningProgram demo(server, folder, withOldGl(sound.environment()), {program.string()});
        run = ending(demo);
    }
    sound.addTrace(run);
    return run;
}

OldGlRun theLinuxProgram()
{
    AssetsCopy assets;
    return linuxProgram(assets.path(), KALEIDOR_BINARY);
}

// The tarball unpacked as a user would, the program run from its folder.
OldGlRun theLinuxFolder()
{
    ScratchDirectory unpacked;
    const CommandResult untar =
        runCommand({"tar", "-xzf", KALEIDOR_LINUX_BUNDLE, "-C", unpacked.path().string()});
    if (untar.exitCode != 0)
        throw std::runtime_error("tar failed: " + untar.err);
    const fs::path folder = unpacked / fs::path(KALEIDOR_LINUX_BUNDLE).stem().stem().string();
    return linuxProgram(folder, folder / "kaleidor");
}

// The zip unpacked and kaleidor.exe run under Wine, its prefix's sound recorded.
OldGlRun theWindowsExe()
{
    // Wine cannot change the mode of an Xvfb screen, so 1280 x 720 is the screen's own.
    WineDesktop desktop("1280x720x24");
    UnzippedEntry entry;
    ScratchDirectory recorded;
    SoundRecording recording(desktop.wine, recorded / "heard.wav");
    OldGlRun run;
    {
        RunningProgram demo(desktop.server, entry.folder(), withOldGl(desktop.wine.environment()),
                            desktop.wine.command(entry.exe(), {}));
        run = ending(demo);
    }
    recording.stop();
    const HeardSound heard = measureHeardSound(recorded / "heard.wav");
    if (heard.seconds > 0)
        run.traces.push_back("sound was heard for " + std::to_string(heard.seconds) + " s");
    return run;
}

// A capture with no X server in reach, so its context can come from EGL alone.
OldGlRun theCaptureThroughEgl()
{
    XvfbServer unused;
    AssetsCopy assets;
    OldGlRun run;
    {
        RunningProgram capture(unused, assets.path(), oldGl,
                               {"env", "-u", "DISPLAY", KALEIDOR_BINARY, "--capture",
                                (assets / "old.mp4").string(), "--size", "320x180", "--to", "1"});
        run = ending(capture);
    }
    for (const std::string& file :
         filesOtherThan(assets.path(), {"vertex_shd.vert", "frag_shd.frag", "pallo1.png",
                                        "authors.png", "velmorine.ogg", ".stdout", ".stderr"}))
        run.traces.push_back("it left " + file);
    return run;
}

struct PlatformRow
{
    const char* name;
    std::function<OldGlRun()> run;
};

void PrintTo(const PlatformRow& row, std::ostream* out)
{
    *out << row.name;
}

class OldOpenGl : public ::testing::TestWithParam<PlatformRow>
{
};

TEST_P(OldOpenGl, EndsAtOnceWithOneLineNamingTheVersionGivenAndTheOneNeeded)
{
    const OldGlRun run = GetParam().run();
    ASSERT_TRUE(run.ended) << "still running " << endSeconds << " s after its start\n"
                           << run.errors;
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    // Mesa adds its own release to the version.
    EXPECT_TRUE(std::regex_match(run.errors, std::regex("kaleidor: the GL driver gives OpenGL "
                                                        "2\\.1( [^,\n]+)?, but Kaleidor needs "
                                                        "OpenGL 3\\.3 or later\n")))
        << run.errors;
    EXPECT_EQ(run.output, "") << "no frame-rate line: nothing was drawn";
    EXPECT_EQ(run.traces, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Platforms, OldOpenGl,
                         ::testing::Values(PlatformRow{"LinuxProgram", theLinuxProgram},
                                           PlatformRow{"LinuxFolder", theLinuxFolder},
                                           PlatformRow{"WindowsExe", theWindowsExe},
                                           PlatformRow{"CaptureThroughEgl", theCaptureThroughEgl}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
