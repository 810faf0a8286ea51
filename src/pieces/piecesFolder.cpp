/*
 * Makes the folder a capture or join works in, marks it with a record of its owner, and clears
 * away folders whose owner is gone. makePiecesFolder writes the record, and
 * removeStalePiecesFolders reads it back from each likely folder beside the output. A folder is
 * removed only when its name, user, recorded output and host all match and isRunning finds no such
 * process. Anything unreadable or in doubt stays where it is.
 */
#include "pieces/piecesFolder.h"

#include "process/processTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* recordName = "owner";

struct FolderOwner
{
    pid_t pid = -1;
    std::uint64_t startTime = 0;
    std::string host;
    std::string output; // the file name, in the folder's own directory
};

std::string hostName()
{
    // One byte less than the array is offered, so the last stays zero and the name is terminated
    // even when it was cut short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// "process PID START\nhost HOST\noutput NAME\n"; the name last, since it may hold anything.
std::string recordText(const FolderOwner& owner)
{
    return "process " + std::to_string(owner.pid) + " " + std::to_string(owner.startTime) +
           "\nhost " + owner.host + "\noutput " + owner.output + "\n";
}

std::optional<FolderOwner> parseRecord(const std::string& text)
{
    FolderOwner owner;
    long long pid = 0;
    unsigned long long startTime = 0;
    int length = 0;
    // `length` is where the host line starts, so the rest can be taken apart by position rather
    // than by scanf, which would stop at a space in a name.
    if (std::sscanf(text.c_str(), "process %lld %llu\n%n", &pid, &startTime, &length) != 2 ||
        length == 0 || pid <= 0)
        return std::nullopt;
    const std::string rest = text.substr(static_cast<std::size_t>(length));
    const std::size_t hostEnd = rest.find('\n');
    // The order of the tests matters: `hostEnd` is known to be found before it is used as a
    // position, and an empty `rest` fails the first test, before back().
    if (rest.compare(0, 5, "host ") != 0 || hostEnd == std::string::npos ||
        rest.compare(hostEnd + 1, 7, "output ") != 0 || rest.back() != '\n')
        return std::nullopt;
    owner.pid = static_cast<pid_t>(pid);
    owner.startTime = startTime;
    owner.host = rest.substr(5, hostEnd - 5);
    // The 8 skips the line break and "output "; the 9 also drops the final line break. For "host
    // box\noutput demo.mp4\n", `hostEnd` is 8 and the size 25, so 8 characters are taken from 16:
    // "demo.mp4". A line break inside the name survives.
    owner.output = rest.substr(hostEnd + 8, rest.size() - hostEnd - 9);
    return owner;
}

std::optional<FolderOwner> readRecord(const fs::path& folder)
{
    std::ifstream in(folder / recordName, std::ios::binary);
    if (!in)
        return std::nullopt;
    return parseRecord({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// Written under another name and renamed, so a reader finds the whole record or none.
bool writeRecord(const fs::path& folder, const FolderOwner& owner, std::string& error)
{
    const fs::path part = folder / (std::string(recordName) + ".part");
    {
        std::ofstream out(part, std::ios::binary);
        out << recordText(owner);
        // The flush comes before the rename, so the record's bytes have been handed to the system
        // by the time its final name appears.
        if (out.flush())
            if (rename(part.c_str(), (folder / recordName).c_str()) == 0)
                return true;
    }
    error = "cannot write in \"" + folder.string() + "\": " + std::strerror(errno);
    return false;
}

bool isRunning(const FolderOwner& owner)
{
    const std::optional<ProcessEntry> process = findProcess(owner.pid);
    // Process numbers are used again, so the start time must match as well. A zombie has already
    // ended and counts as gone.
    return process && process->startTime == owner.startTime && process->state != 'Z';
}

// A hidden directory of this user's named like a folder of pieces, not a link to one.
bool mayBePiecesFolder(const fs::path& path)
{
    const std::string name = path.filename().string();
    const std::string suffix = ".pieces";
    struct stat status;
    // The name must be longer than the suffix, so ".pieces" alone does not pass. lstat has to
    // succeed before `status` is read.
    return name.size() > suffix.size() && name.front() == '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid();
}

} // namespace

std::optional<TemporaryFolder> makePiecesFolder(const fs::path& output, std::string& error)
{
    std::optional<TemporaryFolder> folder = TemporaryFolder::createBeside(output, error);
    if (!folder)
        return std::nullopt;
    const std::optional<ProcessEntry> self = findProcess(getpid());
    const FolderOwner owner = {getpid(), self ? self->startTime : 0, hostName(),
                               output.filename().string()};
    // Without a record no later run could tell whose folder this is, so it is given up rather than
    // handed out.
    if (!writeRecord(folder->path(), owner, error))
        return std::nullopt;
    return folder;
}

std::vector<std::string> removeStalePiecesFolders(const fs::path& output)
{
    // Without the process table every owner would look gone.
    if (!findProcess(getpid()))
        return {};
    std::error_code failure;
    // Made absolute first, because the parent of a bare "demo.mp4" is an empty path.
    const fs::path directory = fs::absolute(output, failure).parent_path();
    const std::string host = hostName();
    std::vector<std::pair<fs::path, FolderOwner>> stale;
    // Folders are only gathered here and removed afterwards, so the directory does not change
    // under the iterator. An error ends the search, but what was found until then is still
    // removed.
    for (fs::directory_iterator entry(directory, failure);
         !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
        if (!mayBePiecesFolder(entry->path()))
            continue;
        const std::optional<FolderOwner> owner = readRecord(entry->path());
        if (owner && owner->output == output.filename().string() && owner->host == host &&
            !isRunning(*owner))
            stale.emplace_back(entry->path(), *owner);
    }
    std::vector<std::string> lines;
    for (const auto& [folder, owner] : stale) {
        const std::string what = folder.filename().string() + ", left by process " +
                                 std::to_string(owner.pid) + ", which is gone";
        // Each folder has its own error, so one that cannot be removed gets its line and the
        // others still go.
        std::error_code removal;
        fs::remove_all(folder, removal);
        lines.push_back(removal ? "cannot remove " + what + ": " + removal.message()
                                : "removed " + what);
    }
    return lines;
}

void reportStalePiecesFoldersRemoved(const fs::path& output)
{
    for (const std::string& line : removeStalePiecesFolders(output))
        std::cerr << "kaleidor: " << line << std::endl;
}
