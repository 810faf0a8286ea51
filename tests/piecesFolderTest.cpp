// The hidden folder of a capture's pieces: a capture killed before it could remove it has it
// removed by the next capture of the same output, and only then; the folder of a capture still
// running, of another host's or of another output is left alone.
#include "pieces/piecesFolder.h"

#include "process/processTable.h"
#include "support/adoptingOrphans.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The hidden folders of pieces in a directory.
std::vector<std::string> piecesFolders(const fs::path& directory)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // The bare name ".pieces" has 7 characters and would pass the other two checks, so
        // something must stand before the ending.
        if (name.front() == '.' && name.size() > 7 && name.ends_with(".pieces"))
            found.push_back(name);
    }
    // A directory is listed in no set order; sorting lets a test compare the result with a sorted
    // list.
    std::sort(found.begin(), found.end());
    return found;
}

// An empty name means that no folder was made, so a test should check it before relying on the
// folder.
struct LeftFolder
{
    std::string name;
    pid_t maker = -1;
};

// A folder made for `output` by a process that then ended without removing it.
LeftFolder folderOfAGoneProcess(const fs::path& output)
{
    // After the fork the two processes share no memory, so the child sends the folder's name back
    // through this pipe.
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string error;
        std::optional<TemporaryFolder> folder = makePiecesFolder(output, error);
        const std::string name = folder ? folder->path().filename().string() : "";
        [[maybe_unused]] const ssize_t written = write(channel[1], name.data(), name.size());
        _exit(0); // no destructor: the folder stays, as a killed capture's does
    }
    // The parent must close its own writing end before it reads: a read reports the end only once
    // nobody holds that end open, and the loop below would otherwise wait for ever.
    close(channel[1]);
    std::string name;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        name.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    // Until it is waited for, an ended child keeps its entry in the process table. After this the
    // maker is really gone.
    waitpid(child, nullptr, 0);
    return {name, child};
}

// Replaces the first `from` in the folder's record with `to`.
void editRecord(const fs::path& folder, const std::string& from, const std::string& to)
{
    std::string text = readFileText(folder / "owner");
    const std::size_t at = text.find(from);
    // If the text were not found, the folder would stay as it was and the test would check the
    // wrong case, so this fails and prints the record.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    writeFileBytes(folder / "owner", text);
}

std::string hostLine()
{
    // Filled with zeros and passed one byte short, because gethostname need not end a cut name
    // with a zero: the last byte stays one.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return std::string("host ") + name + "\n";
}

TEST(PiecesFolder, OnlyOneOfThisOutputLeftByAProcessGoneFromThisHostIsRemoved)
{
    const ScratchDirectory directory;
    const fs::path output = directory / "demo.mkv";
    const LeftFolder gone = folderOfAGoneProcess(output);
    ASSERT_FALSE(gone.name.empty());

    std::string error;
    // Made by this process, which is still running, so the removal below has to leave it.
    const std::optional<TemporaryFolder> running = makePiecesFolder(output, error);
    ASSERT_TRUE(running) << error;
    // This process's number with another start time: a process gone, its number reused.
    const std::optional<TemporaryFolder> numberReused = makePiecesFolder(output, error);
    ASSERT_TRUE(numberReused) << error;
    const std::optional<ProcessEntry> self = findProcess(getpid());
    ASSERT_TRUE(self);
    // The space before and the newline after tie the match to a whole number at the end of a line,
    // so digits inside another number are not changed. A start time of 12345 would become 12346.
    editRecord(numberReused->path(), " " + std::to_string(self->startTime) + "\n",
               " " + std::to_string(self->startTime + 1) + "\n");
    const LeftFolder otherHost = folderOfAGoneProcess(output);
    // The maker of this one is gone too, so the host line alone must save it.
    editRecord(directory / otherHost.name, hostLine(), "host elsewhere.example\n");
    // Again the maker is gone and the host is this one; just the output differs.
    const LeftFolder otherOutput = folderOfAGoneProcess(directory / "other.mkv");
    // Named like a folder of this output but without an owner file, so nothing in it says who made
    // it.
    const fs::path noRecord = directory / ".demo.mkv.abcdef.pieces";
    fs::create_directory(noRecord);

    std::vector<std::string> lines = removeStalePiecesFolders(output);
    // The order of the lines is not part of what is tested, so both lists are sorted before they
    // are compared.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> removed = {"removed " + gone.name + ", left by process " +
                                            std::to_string(gone.maker) + ", which is gone",
                                        "removed " + numberReused->path().filename().string() +
                                            ", left by process " + std::to_string(getpid()) +
                                            ", which is gone"};
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(lines, removed);

    // Six folders were made and two removed, so these four must remain.
    std::vector<std::string> left = {running->path().filename().string(), otherHost.name,
                                     otherOutput.name, noRecord.filename().string()};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(piecesFolders(directory.path()), left);
}

TEST(PiecesFolder, OfACaptureKilledIsRemovedByTheSameCaptureRunAgain)
{
    // Killing the capture leaves its workers without a parent. Adopted by this process, they can
    // be waited for further down.
    const AdoptingOrphans orphans;
    ASSERT_TRUE(orphans.adopting);
    XvfbServer server;
    AssetsCopy assets;
    // Both runs use this same command, because a capture removes folders left for its own output
    // only.
    const std::vector<std::string> command = {
        KALEIDOR_BINARY, "--capture", "killed.mkv", "--lossless", "--size",
        "160x90",        "--from",    "59",         "--to",       "61",
        "--jobs",        "2",         "--quiet"};

    std::string left;
    pid_t killedPid = -1;
    {
        RunningProgram run(server, assets.path(), {"ALSOFT_DRIVERS=null"}, command);
        killedPid = run.pid();
        // Killed once its workers write into the folder.
        bool writing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> folders = piecesFolders(assets.path());
            // A folder can vanish between being listed and being opened. With an error code the
            // iterator is then simply empty instead of throwing.
            std::error_code ignored;
            for (const std::string& folder : folders)
                for (const auto& file : fs::directory_iterator(assets / folder, ignored))
                    writing = writing || file.path().filename().string().starts_with(".piece");
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(writing) << run.standardError();
        // SIGKILL cannot be caught, so the capture gets no chance to remove its folder.
        kill(run.pid(), SIGKILL);
        ASSERT_TRUE(run.waitForExit(60));
        // The workers outlive the capture for a moment. They must have ended before the second
        // run, or they could still write into the folder while it is being removed.
        ASSERT_TRUE(orphans.reapAdopted(60)) << ::testing::PrintToString(orphans.adopted());
        const std::vector<std::string> folders = piecesFolders(assets.path());
        ASSERT_EQ(folders.size(), 1u) << "the killed capture's folder should stay";
        left = folders[0];
    }

    RunningProgram again(server, assets.path(), {"ALSOFT_DRIVERS=null"}, command);
    ASSERT_TRUE(again.waitForExit(600));
    EXPECT_EQ(again.exitCode(), 0) << again.standardError();
    // The whole of standard error is compared, so the removal is reported even with --quiet, and
    // nothing else is.
    EXPECT_EQ(again.standardError(), "kaleidor: removed " + left + ", left by process " +
                                         std::to_string(killedPid) + ", which is gone\n");
    // Neither the killed capture's folder nor the second run's own may remain.
    EXPECT_EQ(piecesFolders(assets.path()), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(assets / "killed.mkv"));
}

} // namespace
