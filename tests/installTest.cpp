// Installing with CMake: the tree a fresh prefix receives, and the man page, desktop entry and
// icon in it as the tools that read them see them.
#include "support/programRun.h"
#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path sourceDir = KALEIDOR_SOURCE_DIR;

struct CommandResult
{
    int status;
    std::string output; // standard output and standard error, interleaved
};

std::string quoted(const fs::path& path)
{
    std::string text = "'";
    for (const char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

CommandResult runCommand(const std::string& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, "could not start: " + command};
    std::string output;
    std::array<char, 4096> buffer;
    for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), got);
    return {pclose(pipe), output};
}

// `cmake --install` of this build into a fresh temporary prefix, as a user or a package would.
class InstalledTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const CommandResult install =
            runCommand(std::string(KALEIDOR_CMAKE) + " --install " + quoted(KALEIDOR_BUILD_DIR) +
                       " --prefix " + quoted(prefix.path()));
        ASSERT_EQ(install.status, 0) << install.output;
    }

    ScratchDirectory prefix;
};

struct InstalledFile
{
    const char* path;   // under the prefix
    const char* source; // the file in the source tree it must equal byte for byte, if any
};

void PrintTo(const InstalledFile& file, std::ostream* out)
{
    *out << file.path;
}

const std::vector<InstalledFile> installedFiles = {
    {"bin/kaleidor", nullptr},
    {"share/kaleidor/vertex_shd.vert", "assets/vertex_shd.vert"},
    {"share/kaleidor/frag_shd.frag", "assets/frag_shd.frag"},
    {"share/kaleidor/pallo1.png", "assets/pallo1.png"},
    {"share/kaleidor/authors.png", "assets/authors.png"},
    {"share/kaleidor/velmorine.ogg", "assets/velmorine.ogg"},
    // Made from packaging/kaleidor.6.in with the project's version filled in, and gzipped.
    {"share/man/man6/kaleidor.6.gz", nullptr},
    {"share/doc/kaleidor/copyright", "packaging/copyright"},
    {"share/doc/kaleidor/changelog.gz", nullptr},
    {"share/applications/kaleidor.desktop", "packaging/kaleidor.desktop"},
    {"share/icons/hicolor/256x256/apps/kaleidor.png", "packaging/kaleidor.png"},
};

class InstalledFileTest : public InstalledTree, public ::testing::WithParamInterface<InstalledFile>
{
};

TEST_P(InstalledFileTest, IsInPlaceWithTheSourcesBytes)
{
    const fs::path installed = prefix / GetParam().path;
    ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
    EXPECT_GT(fs::file_size(installed), 0u);
    if (GetParam().source != nullptr) {
        EXPECT_EQ(readFileText(installed), readFileText(sourceDir / GetParam().source))
            << installed << " differs from " << GetParam().source;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, InstalledFileTest, ::testing::ValuesIn(installedFiles));

TEST_F(InstalledTree, HoldsTheListedFilesAndNothingElse)
{
    // Anything more (a test library, a header, the benchmark) would land on users' systems too.
    std::set<std::string> expected;
    for (const InstalledFile& file : installedFiles)
        expected.insert(file.path);
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(prefix.path()))
        if (!entry.is_directory())
            found.insert(fs::relative(entry.path(), prefix.path()).string());
    EXPECT_EQ(found, expected);
}

TEST_F(InstalledTree, TheProgramIsExecutableByEveryone)
{
    const fs::perms permissions = fs::status(prefix / "bin/kaleidor").permissions();
    for (const fs::perms bit :
         {fs::perms::owner_exec, fs::perms::group_exec, fs::perms::others_exec})
        EXPECT_NE(permissions & bit, fs::perms::none);
}

TEST_F(InstalledTree, TheManPageRendersWithoutWarningsAndCoversTheCommandLine)
{
    const fs::path page = prefix / "share/man/man6/kaleidor.6.gz";
    const fs::path warnings = prefix / "groff-warnings.txt";
    // -ww: every warning groff knows; -P-cbou: plain text, without bold or underline overstrikes.
    // In a subshell, so runCommand's own 2>&1 does not take groff's warnings back from the file.
    const CommandResult rendered =
        runCommand("(gzip -dc " + quoted(page) + " | groff -man -Tutf8 -ww -P-cbou 2>" +
                   quoted(warnings) + ")");
    ASSERT_EQ(rendered.status, 0) << readFileText(warnings);
    EXPECT_EQ(readFileText(warnings), "");
    for (const char* documented : {"--windowed",
                                   "--from",
                                   "--steady",
                                   "--assets",
                                   "--capture",
                                   "--size",
                                   "--fps",
                                   "--to",
                                   "--lossless",
                                   "--jobs",
                                   "--no-audio",
                                   "--quiet",
                                   "--plan",
                                   "--join",
                                   "--help",
                                   "--version",
                                   "EXIT STATUS",
                                   "130",
                                   "143",
                                   "DISPLAY",
                                   "ALSOFT_DRIVERS",
                                   "LP_NUM_THREADS",
                                   "PATH",
                                   "/usr/share/kaleidor",
                                   "capture-on-hosts.sh",
                                   "Kaleidor " KALEIDOR_VERSION})
        EXPECT_NE(rendered.output.find(documented), std::string::npos)
            << "the page does not mention " << documented;
}

TEST_F(InstalledTree, TheDesktopEntryIsValidAndStartsTheInstalledProgramWithItsIcon)
{
    const fs::path entry = prefix / "share/applications/kaleidor.desktop";
    const CommandResult validation = runCommand("desktop-file-validate " + quoted(entry));
    EXPECT_EQ(validation.status, 0);
    EXPECT_EQ(validation.output, "");

    std::istringstream lines(readFileText(entry));
    std::string exec;
    std::string icon;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Exec=", 0) == 0)
            exec = line.substr(5);
        if (line.rfind("Icon=", 0) == 0)
            icon = line.substr(5);
    }
    // Menus look both names up: the program on PATH in bin/, the icon in the hicolor theme.
    EXPECT_EQ(exec.substr(0, exec.find(' ')), "kaleidor");
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / exec.substr(0, exec.find(' '))));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/256x256/apps" / (icon + ".png")))
        << "Icon=" << icon;
}

TEST_F(InstalledTree, TheIconIsA256By256PngWithTransparency)
{
    const std::string png = readFileText(prefix / "share/icons/hicolor/256x256/apps/kaleidor.png");
    ASSERT_GE(png.size(), 26u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    auto bigEndian = [&png](size_t at) {
        unsigned value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(png[i]);
        return value;
    };
    // The theme's folder promises the size; the rounded corners need an alpha channel.
    EXPECT_EQ(bigEndian(16), 256u);
    EXPECT_EQ(bigEndian(20), 256u);
    EXPECT_EQ(static_cast<int>(png[25]), 6) << "not RGBA";
}

// The installed program, started from a folder without assets, reads them from
// <prefix>/share/kaleidor: no "Failed to load" or "not found" line on stderr.
TEST_F(InstalledTree, TheInstalledProgramFindsItsAssetsFromAnotherDirectory)
{
    // The installed track lasts 86 s; a second is enough to prove it was found and played.
    shortenMusicFile(prefix / "share/kaleidor/velmorine.ogg", 1.0);
    XvfbServer server;
    const ScratchDirectory elsewhere;
    RunningProgram demo(server, elsewhere.path(), {"ALSOFT_DRIVERS=null"},
                        {(prefix / "bin/kaleidor").string()});
    ASSERT_TRUE(demo.waitForExit(240)) << "the installed program did not end with its track";
    EXPECT_EQ(demo.exitCode(), 0);
    const std::string errors = withoutWindowNotices(demo.standardError());
    EXPECT_EQ(errors.find("Failed to"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("not found"), std::string::npos) << errors;
}

// The Debian package CPack makes of this build, as Debian's checker sees it: no error.
// Its warnings are shown, for a person to judge; scripts/test-package.sh installs the package.
TEST(DebianPackage, LintianFindsNoErrorInIt)
{
    const ScratchDirectory packages;
    const CommandResult made = runCommand(
        "cpack -G DEB --config " + quoted(fs::path(KALEIDOR_BUILD_DIR) / "CPackConfig.cmake") +
        " -B " + quoted(packages.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(packages.path()))
        if (entry.path().extension() == ".deb")
            debs.push_back(entry.path());
    ASSERT_EQ(debs.size(), 1u) << made.output;
    const CommandResult checked =
        runCommand("lintian --fail-on error --tag-display-limit 0 " + quoted(debs.front()));
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output.find("\nE: "), std::string::npos) << checked.output;
    std::cout << checked.output;
}

} // namespace
