// Choosing where the five assets are read from: the requested folder, the working directory, or
// the folder installed beside the executable; and the paths the loaders are then given.
#include "demo/assetLocation.h"

#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a folder of the fixture holds: plain files, and entries the loaders refuse.
struct FolderContents
{
    // The defaults let a designated initialiser set one list and leave the other two empty and the
    // folder present.
    std::vector<std::string> files = {};
    std::vector<std::string> directories = {};
    std::vector<std::string> danglingLinks = {};
    // False is not the same as three empty lists: fill() then creates no folder at all, so the
    // chooser is handed a path that leads nowhere.
    bool exists = true;
};

FolderContents files(std::vector<std::string> names)
{
    return {.files = std::move(names)};
}

FolderContents directoryNamed(const std::string& name)
{
    return {.directories = {name}};
}

FolderContents danglingLinkNamed(const std::string& name)
{
    return {.danglingLinks = {name}};
}

// Built from assetNames itself, so the full folder follows the program's list when an asset is
// added or renamed.
const FolderContents allFive = files({assetNames.begin(), assetNames.end()});
const FolderContents empty;
const FolderContents missing = {.exists = false};

// Names the expected answer by its role, because the real paths exist only once a test has made
// its scratch directory.
enum class Chosen { requested, workingDirectory, installed };

struct ChoiceCase
{
    const char* why;
    // Only says whether a folder is requested; its path is made in the test body, under the
    // scratch directory.
    bool requested;
    FolderContents working;
    FolderContents installed;
    Chosen expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. A failing row then shows its reason instead of raw bytes.
void PrintTo(const ChoiceCase& choiceCase, std::ostream* out)
{
    *out << choiceCase.why;
}

// Makes the folder first and its entries after, since each entry needs its parent. The files hold
// a single byte: the rows turn on which names are present, not on what is in them.
void fill(const ScratchDirectory& scratch, const std::string& name, const FolderContents& contents)
{
    if (!contents.exists)
        return;
    const fs::path folder = scratch.makeDirectory(name);
    for (const std::string& file : contents.files)
        writeFileBytes(folder / file, "x");
    for (const std::string& directory : contents.directories)
        fs::create_directory(folder / directory);
    // The link is created although "nowhere" does not exist. fs::exists() follows links and would
    // call such an entry absent, so this row tells a check of the entry itself from a check of
    // what it points to.
    for (const std::string& link : contents.danglingLinks)
        fs::create_symlink(scratch / "nowhere", folder / link);
}

class ChooseAssetsDirectoryTest : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ChooseAssetsDirectoryTest, PicksTheFolderTheDemoReadsFrom)
{
    const ChoiceCase& choice = GetParam();
    const ScratchDirectory scratch;
    fill(scratch, "work", choice.working);
    fill(scratch, "installed", choice.installed);
    // Made for every row and left empty, even when the row does not pass it on. A requested folder
    // is thus seen to win without holding a single asset.
    const fs::path requestedFolder = scratch.makeDirectory("requested");
    // One branch is spelled out as an optional because fs::path and std::nullopt have no common
    // type for the conditional operator.
    const std::optional<fs::path> requested =
        choice.requested ? std::optional<fs::path>(requestedFolder) : std::nullopt;

    // The working directory goes in as an argument, so the test process never has to change its
    // own.
    const fs::path chosen =
        chooseAssetsDirectory(requested, scratch / "work", scratch / "installed");

    switch (choice.expected) {
    case Chosen::requested:
        EXPECT_EQ(chosen, requestedFolder);
        break;
    case Chosen::workingDirectory:
        // Empty: the loaders get bare names, resolved against the working directory.
        EXPECT_EQ(chosen, fs::path());
        break;
    case Chosen::installed:
        EXPECT_EQ(chosen, scratch / "installed");
        break;
    }
}

// One entry with an asset's exact name, whatever its kind, is enough to keep the working
// directory. Near misses such as pallo2.png and velmorine.ogg.bak are not. The installed folder
// has to hold an asset as well: when neither folder has one, the answer falls back to the working
// directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseAssetsDirectoryTest,
    ::testing::Values(
        ChoiceCase{"a requested folder wins even over a working directory full of assets", true,
                   allFive, allFive, Chosen::requested},
        ChoiceCase{"a requested empty folder is still the one used: its files are then reported "
                   "missing, not fetched from elsewhere",
                   true, empty, allFive, Chosen::requested},
        ChoiceCase{"the working directory with all five, as the demo has always been run", false,
                   allFive, allFive, Chosen::workingDirectory},
        ChoiceCase{"a working directory with one asset: the other four are reported missing "
                   "there, not mixed in from the installed folder",
                   false, files({"frag_shd.frag"}), allFive, Chosen::workingDirectory},
        ChoiceCase{"the soundtrack alone also counts", false, files({"velmorine.ogg"}), allFive,
                   Chosen::workingDirectory},
        ChoiceCase{"an asset's name taken by a directory counts: the demo says so on stderr", false,
                   directoryNamed("pallo1.png"), allFive, Chosen::workingDirectory},
        ChoiceCase{"a dangling link of an asset's name counts: the demo reports it missing", false,
                   danglingLinkNamed("authors.png"), allFive, Chosen::workingDirectory},
        ChoiceCase{"a working directory with other files only: the installed folder", false,
                   files({"notes.txt", "pallo2.png", "velmorine.ogg.bak"}), allFive,
                   Chosen::installed},
        ChoiceCase{"an empty working directory: the installed folder", false, empty, allFive,
                   Chosen::installed},
        ChoiceCase{"an installed folder with one asset is still used: its missing ones are "
                   "reported with its path",
                   false, empty, files({"authors.png"}), Chosen::installed},
        ChoiceCase{"assets nowhere: the working directory, so the demo reports bare names", false,
                   empty, empty, Chosen::workingDirectory},
        ChoiceCase{"no installed folder at all: the working directory", false, empty, missing,
                   Chosen::workingDirectory},
        ChoiceCase{"a working directory that has gone: the installed folder", false, missing,
                   allFive, Chosen::installed}));

struct PathCase
{
    const char* why;
    // An empty path means the working directory, the same value the chooser's test expects for
    // that choice.
    fs::path directory;
    // Two fs::path values compare element by element, so as paths "/opt/k//pallo1.png" and
    // "/opt/k/pallo1.png" would be equal; as text they differ.
    std::string expected;
};

void PrintTo(const PathCase& pathCase, std::ostream* out)
{
    *out << pathCase.why;
}

class AssetPathTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(AssetPathTest, GivesTheLoadersTheirPath)
{
    EXPECT_EQ(assetPath(GetParam().directory, "pallo1.png"), GetParam().expected);
}

// The rows vary the folder alone, with one asset name for them all. The edge cases are the
// separator: none after an empty folder, one after "assets", and no second one after "/opt/k/".
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetPathTest,
    ::testing::Values(
        PathCase{"the working directory: the bare name, so diagnostics read as they always have",
                 fs::path(), "pallo1.png"},
        PathCase{"an installed folder", "/usr/share/kaleidor", "/usr/share/kaleidor/pallo1.png"},
        PathCase{"a folder named with a trailing slash gets no double slash", "/opt/k/",
                 "/opt/k/pallo1.png"},
        PathCase{"a relative folder stays relative to the working directory", "assets",
                 "assets/pallo1.png"},
        PathCase{"a folder with spaces is passed on as it is", "/tmp/my assets",
                 "/tmp/my assets/pallo1.png"}));

// The expected path goes through weakly_canonical because the build tree need not contain
// share/kaleidor: the part that exists is resolved, and the rest is appended and normalised
// without an error. The test holds only while its executable sits one level below
// KALEIDOR_BUILD_DIR.
TEST(InstalledAssetsDirectory, IsShareKaleidorBesideTheExecutablesFolder)
{
    // This test runs from <build>/tests/, so the folder it would be installed with is
    // <build>/share/kaleidor: the layout that bin/ and share/ have under any prefix.
    const fs::path expected = fs::weakly_canonical(fs::path(KALEIDOR_BUILD_DIR) / "share/kaleidor");
    EXPECT_EQ(installedAssetsDirectory(), expected);
}

} // namespace
