/*
 * Checks how a bare program name, a name with a slash and an empty name are resolved against a
 * colon-separated search path. Before each test the fixture builds directories that each hold an
 * entry called tool, and the tests join their paths in different orders, so the returned path
 * shows which entry was accepted. Two tests change state shared by the whole process, the working
 * directory and PATH, and put it back before they end.
 */
#include "process/programOnPath.h"

#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Four directories, each holding something named "tool": a plain file, a directory, and two
// executables.
class ProgramOnPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plain = scratch.makeDirectory("plain");
        folder = scratch.makeDirectory("folder");
        first = scratch.makeDirectory("first");
        second = scratch.makeDirectory("second");
        scratch.writeFile("plain/tool", "#!/bin/sh\n");
        // Set explicitly, as the umask shapes the mode of a new file. With no execute bit at all,
        // an execute check refuses the file even for root.
        chmod((plain / "tool").c_str(), 0644);
        fs::create_directory(folder / "tool");
        // On a directory this bit means search permission, so a lookup that tested only the bit
        // would accept this entry.
        chmod((folder / "tool").c_str(), 0755);
        for (const fs::path& directory : {first, second}) {
            writeFileBytes(directory / "tool", "#!/bin/sh\n");
            chmod((directory / "tool").c_str(), 0755);
        }
    }

    ScratchDirectory scratch;
    fs::path plain, folder, first, second;
};

TEST_F(ProgramOnPathTest, TakesTheFirstExecutableRegularFileInOrder)
{
    struct Case
    {
        const char* why;
        std::string searchPath;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"a file without execute permission and a directory are passed over",
         plain.string() + ":" + folder.string() + ":" + first.string() + ":" + second.string(),
         first / "tool"},
        {"the order of $PATH decides", second.string() + ":" + first.string(), second / "tool"},
        {"nothing executable: not found", plain.string() + ":" + folder.string(), std::nullopt},
        {"a directory that does not exist is passed over",
         (scratch / "missing").string() + ":" + second.string(), second / "tool"},
        {"an empty search path is the current directory only, which has no tool", "", std::nullopt},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(findProgramOnSearchPath("tool", testCase.searchPath), testCase.expected)
            << testCase.why;
}

TEST_F(ProgramOnPathTest, AnEmptyEntryMeansTheCurrentDirectory)
{
    const fs::path saved = fs::current_path();
    // No search path below names this directory, so its tool is reachable only through the empty
    // entry. In the middle case second has an executable tool too, so the result also shows that
    // the empty entry is tried at its own position.
    fs::current_path(first);
    const struct
    {
        const char* why;
        std::string searchPath;
    } cases[] = {{"leading", ":" + plain.string()},
                 {"in the middle", plain.string() + "::" + second.string()},
                 {"trailing", plain.string() + ":"}};
    // Paths compare element by element, so "./tool" and "tool" differ and the leading dot is
    // required.
    for (const auto& testCase : cases)
        EXPECT_EQ(findProgramOnSearchPath("tool", testCase.searchPath), fs::path("./tool"))
            << testCase.why;
    fs::current_path(saved);
}

TEST_F(ProgramOnPathTest, ANameWithASlashIsCheckedNotSearched)
{
    EXPECT_EQ(findProgramOnSearchPath((second / "tool").string(), first.string()), second / "tool");
    // Refused although first has an executable tool: a name with a slash does not fall back to the
    // search.
    EXPECT_EQ(findProgramOnSearchPath((plain / "tool").string(), first.string()), std::nullopt);
    EXPECT_EQ(findProgramOnSearchPath("", first.string()), std::nullopt);
}

TEST_F(ProgramOnPathTest, ReadsTheEnvironmentsPath)
{
    const char* saved = std::getenv("PATH");
    // Copied because the setenv below may invalidate the pointer from getenv.
    const std::string savedPath = saved ? saved : "";
    setenv("PATH", (plain.string() + ":" + second.string()).c_str(), 1);
    const std::optional<fs::path> found = findProgramOnPath("tool");
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(found, second / "tool");
}

} // namespace
