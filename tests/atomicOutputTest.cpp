/*
 * Checks output that appears under its final name only when it is complete. AtomicOutput::create()
 * makes an empty temporary file beside the target, the caller writes to temporaryPath(), and
 * commit() puts the result in the target's place; an owner destroyed without a commit removes the
 * temporary and leaves the target alone. TemporaryFolder gives a directory the same kind of name,
 * lifetime and refusals. Every test works in its own scratch directory, and several count its
 * entries at the end to catch leftovers.
 */
#include "capture/atomicOutput.h"

#include "encoding/encoderArguments.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(AtomicOutput, MakesAFreshHiddenFileBesideTheTargetKeepingItsExtension)
{
    ScratchDirectory scratch;
    struct Case
    {
        std::string target;
        // A pattern for the whole file name, as the six hexadecimal digits differ from one call to
        // the next.
        std::string namePattern;
    };
    // The extension is repeated at the end with its case kept. The last name is 255 characters
    // long, the usual limit for one file name, so adding to it would fail: its stem is cut to 100
    // characters, giving 1 + 100 + 1 + 6 + 5 + 5 = 118.
    const Case cases[] = {
        {"demo.mp4", R"(\.demo\.mp4\.[0-9a-f]{6}\.part\.mp4)"},
        {"Clip.Final.MKV", R"(\.Clip\.Final\.MKV\.[0-9a-f]{6}\.part\.MKV)"},
        {"noExtension", R"(\.noExtension\.[0-9a-f]{6}\.part)"},
        {std::string(250, 'n') + ".webm",
         "\\." + std::string(100, 'n') + R"(\.[0-9a-f]{6}\.part\.webm)"},
    };
    for (const Case& testCase : cases) {
        std::string error;
        const fs::path target = scratch / testCase.target;
        std::optional<AtomicOutput> output = AtomicOutput::create(target, error);
        ASSERT_TRUE(output) << error;
        const fs::path temporary = output->temporaryPath();
        EXPECT_EQ(temporary.parent_path(), scratch.path()) << testCase.target;
        EXPECT_TRUE(
            std::regex_match(temporary.filename().string(), std::regex(testCase.namePattern)))
            << temporary;
        EXPECT_TRUE(fs::is_regular_file(temporary)) << testCase.target;
        // The file already exists, empty, when create() returns, so its name is taken before any
        // writing starts.
        EXPECT_EQ(fs::file_size(temporary), 0u) << testCase.target;
        // The container is worked out from the path, so the temporary's name must lead to the same
        // one as the target's, also where there is no extension.
        EXPECT_EQ(containerForPath(temporary), containerForPath(target)) << testCase.target;
        EXPECT_FALSE(fs::exists(target)) << testCase.target;
    }
}

// Both owners are alive at once, so the second cannot simply be reusing a name the first has given
// up.
TEST(AtomicOutput, TwoCapturesOfOneTargetWriteDifferentFiles)
{
    ScratchDirectory scratch;
    std::string error;
    std::optional<AtomicOutput> first = AtomicOutput::create(scratch / "demo.mp4", error);
    std::optional<AtomicOutput> second = AtomicOutput::create(scratch / "demo.mp4", error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_NE(first->temporaryPath(), second->temporaryPath());
}

TEST(AtomicOutput, WithoutCommitLeavesTheTargetAsItWasAndNothingElse)
{
    ScratchDirectory scratch;
    const fs::path target = scratch.writeFile("demo.mp4", "the earlier capture");
    // Declared outside the block so that the path can still be checked once its owner is gone.
    fs::path temporary;
    {
        std::string error;
        std::optional<AtomicOutput> output = AtomicOutput::create(target, error);
        ASSERT_TRUE(output) << error;
        temporary = output->temporaryPath();
        writeFileBytes(temporary, "half a capture");
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(readFileText(target), "the earlier capture");
    // One entry, the target itself: nothing else was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(AtomicOutput, CommitPutsTheFileInPlaceForGood)
{
    ScratchDirectory scratch;
    const fs::path target = scratch.writeFile("demo.mkv", "the earlier capture");
    {
        std::string error;
        std::optional<AtomicOutput> output = AtomicOutput::create(target, error);
        ASSERT_TRUE(output) << error;
        writeFileBytes(output->temporaryPath(), "the new capture");
        ASSERT_TRUE(output->commit(error)) << error;
        // Checked while the owner still lives, so it is commit() that took the temporary away and
        // not the destructor.
        EXPECT_FALSE(fs::exists(output->temporaryPath()));
    }
    // Read after the owner's destruction, which must not remove a file that has been committed.
    EXPECT_EQ(readFileText(target), "the new capture");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(AtomicOutput, ARelativeTargetGivesAbsolutePaths)
{
    ScratchDirectory scratch;
    const fs::path saved = fs::current_path();
    fs::current_path(scratch.path());
    std::string error;
    std::optional<AtomicOutput> output = AtomicOutput::create("demo.mp4", error);
    // The working directory belongs to the whole process, so it is restored before the first
    // ASSERT, which would leave the test early. The paths are then checked from a different
    // directory than the one they were made in.
    fs::current_path(saved);
    ASSERT_TRUE(output) << error;
    EXPECT_TRUE(output->temporaryPath().is_absolute());
    EXPECT_EQ(output->targetPath(), scratch / "demo.mp4");
}

TEST(AtomicOutput, TheOwnerAfterAMoveRemovesTheFileOnce)
{
    ScratchDirectory scratch;
    std::string error;
    std::optional<AtomicOutput> first = AtomicOutput::create(scratch / "demo.mp4", error);
    ASSERT_TRUE(first) << error;
    const fs::path temporary = first->temporaryPath();
    {
        AtomicOutput second = std::move(*first);
        // Destroys the moved-from object while the new owner is alive. If the move left it owning
        // the path, the file would vanish here, too early.
        first.reset();
        EXPECT_TRUE(fs::exists(temporary)) << "the moved-from object removed the file";
    }
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(AtomicOutput, RefusesATargetItCannotWriteWithOneLine)
{
    ScratchDirectory scratch;
    // These two entries serve as the obstacles below, and are the 2 counted at the end: a refused
    // target must leave nothing behind.
    scratch.writeFile("aFile", "");
    scratch.makeDirectory("aDirectory");
    const fs::path root = scratch.path();
    struct Case
    {
        fs::path target;
        std::string expected;
    };
    // The parent is tried as absent, as a plain file, and as a path running through a plain file,
    // each with its own wording. A directory is refused with and without a trailing slash, and the
    // message repeats the target as it was given.
    const Case cases[] = {
        {root / "missing" / "demo.mp4", "cannot write \"" + (root / "missing/demo.mp4").string() +
                                            "\": the directory \"" + (root / "missing").string() +
                                            "\" does not exist"},
        {root / "aFile" / "demo.mp4", "cannot write \"" + (root / "aFile/demo.mp4").string() +
                                          "\": \"" + (root / "aFile").string() +
                                          "\" is not a directory"},
        {root / "aFile" / "deeper" / "demo.mp4",
         "cannot write \"" + (root / "aFile/deeper/demo.mp4").string() + "\": a part of \"" +
             (root / "aFile/deeper").string() + "\" is not a directory"},
        {root / "aDirectory",
         "cannot write \"" + (root / "aDirectory").string() + "\": it is a directory"},
        {root / "aDirectory/",
         "cannot write \"" + (root / "aDirectory/").string() + "\": it is a directory"},
        {"/dev/null", "cannot write \"/dev/null\": it exists and is not a regular file"},
        {"", "no output file named"},
    };
    for (const Case& testCase : cases) {
        std::string error;
        EXPECT_FALSE(AtomicOutput::create(testCase.target, error)) << testCase.target;
        EXPECT_EQ(error, testCase.expected);
        // The folder beside a target is refused for the same reasons and in the same words.
        EXPECT_FALSE(TemporaryFolder::createBeside(testCase.target, error)) << testCase.target;
        EXPECT_EQ(error, testCase.expected);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
}

TEST(AtomicOutput, NamesTheDirectoryItHasNoPermissionToWriteIn)
{
    ScratchDirectory scratch;
    const fs::path locked = scratch.makeDirectory("locked");
    // Others need search permission here to reach "locked" at all; the next mode lets them enter
    // it but not create files in it.
    chmod(scratch.path().c_str(), 0755);
    chmod(locked.c_str(), 0755);
    // Root may write anywhere, so the attempt runs as nobody, in a fork.
    int report[2];
    // The child has its own copy of memory after the fork, so its message has to come back through
    // a pipe.
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        std::string error = "still root";
        // The group goes first, since a process that has given up root can no longer change it. If
        // either call fails, the text stays "still root" and the comparison in the parent fails.
        if (setgid(65534) == 0 && setuid(65534) == 0 &&
            AtomicOutput::create(locked / "demo.mp4", error))
            error = "created";
        [[maybe_unused]] ssize_t written = write(report[1], error.data(), error.size());
        // Leaves without running destructors or exit handlers, so the child neither deletes the
        // scratch directory the parent is using nor carries on with the remaining tests.
        _exit(0);
    }
    // While the parent holds a write end open, read() never reports the end of the data and the
    // loop below would not finish.
    close(report[1]);
    std::string error;
    char buffer[512];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0)
        error.append(buffer, static_cast<std::size_t>(got));
    close(report[0]);
    // Collects the child so that it does not remain as a zombie.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(error, "cannot write \"" + (locked / "demo.mp4").string() +
                         "\": no permission to create files in \"" + locked.string() + "\"");
}

TEST(TemporaryFolder, IsAHiddenDirectoryBesideTheTargetRemovedWithItsContents)
{
    ScratchDirectory scratch;
    fs::path folder;
    {
        std::string error;
        std::optional<TemporaryFolder> pieces =
            TemporaryFolder::createBeside(scratch / "demo.mp4", error);
        ASSERT_TRUE(pieces) << error;
        folder = pieces->path();
        EXPECT_EQ(folder.parent_path(), scratch.path());
        EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                     std::regex(R"(\.demo\.mp4\.[0-9a-f]{6}\.pieces)")))
            << folder;
        ASSERT_TRUE(fs::is_directory(folder));
        // A nested directory with a file in it can only go by recursive removal; a plain rmdir
        // would fail on it.
        fs::create_directory(folder / "nested");
        writeFileBytes(folder / "nested" / "piece0.nut", "frames");
        writeFileBytes(folder / "list.txt", "file");

        // The same early-destruction check as for the file: only the new owner may remove the
        // folder, at the end of this block.
        TemporaryFolder moved = std::move(*pieces);
        pieces.reset();
        EXPECT_TRUE(fs::exists(folder)) << "the moved-from object removed the folder";
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

} // namespace
