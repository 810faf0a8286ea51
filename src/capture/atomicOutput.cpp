/*
 * Reserves a hidden name beside a target, so that the target changes by one rename or not at all.
 * Both classes start alike: checkedTarget vets the path, hiddenName proposes a name, and creating
 * it fails if the name is taken, which leads to another try. The object then owns what its path
 * names, an empty path meaning nothing, and its destructor removes it. For a file, commit ends
 * that ownership; a folder has no such step.
 */
#include "capture/atomicOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

// The target made absolute once its directory is known to take new files; nullopt and one
// line in `error` otherwise.
std::optional<fs::path> checkedTarget(const fs::path& target, std::string& error)
{
    if (target.empty()) {
        error = "no output file named";
        return std::nullopt;
    }
    std::error_code failure;
    // Fixes the target against later changes of working directory, and gives even a bare name such
    // as demo.mp4 a parent directory to check.
    const fs::path absolute = fs::absolute(target, failure);
    if (failure) {
        error = "cannot write " + quoted(target) + ": " + failure.message();
        return std::nullopt;
    }
    const std::string name = absolute.filename().string();
    struct stat status;
    // A trailing slash leaves an empty file name, so "out/" is refused even when no such directory
    // exists. stat follows symbolic links, so a link to a directory is refused too.
    if (name.empty() || name == "." || name == ".." ||
        (stat(absolute.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        error = "cannot write " + quoted(target) + ": it is a directory";
        return std::nullopt;
    }
    if (stat(absolute.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = "cannot write " + quoted(target) + ": it exists and is not a regular file";
        return std::nullopt;
    }
    const fs::path directory = absolute.parent_path();
    // Only the directory's existence and kind are checked here. Whether it takes new files shows
    // when create or createBeside tries, and creationFailure words that error.
    if (stat(directory.c_str(), &status) != 0) {
        if (errno == ENOENT)
            error = "cannot write " + quoted(target) + ": the directory " + quoted(directory) +
                    " does not exist";
        else if (errno == ENOTDIR)
            error = "cannot write " + quoted(target) + ": a part of " + quoted(directory) +
                    " is not a directory";
        else
            error = "cannot write " + quoted(target) + ": cannot look at " + quoted(directory) +
                    ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = "cannot write " + quoted(target) + ": " + quoted(directory) + " is not a directory";
        return std::nullopt;
    }
    return absolute;
}

std::string creationFailure(const fs::path& target, const fs::path& directory, int error)
{
    const std::string start = "cannot write " + quoted(target) + ": ";
    if (error == EACCES || error == EPERM)
        return start + "no permission to create files in " + quoted(directory);
    if (error == EROFS)
        return start + quoted(directory) + " is on a read-only file system";
    return start + "cannot create a file in " + quoted(directory) + ": " + std::strerror(error);
}

constexpr std::size_t randomHexLength = 6;

std::string randomHex()
{
    unsigned char bytes[3];
    // GRND_NONBLOCK makes the call fail instead of waiting while the kernel's random pool is not
    // ready; the clock mixed with the process id then serves. A repeated name does no harm, since
    // creation refuses it and the caller tries again.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto mixed = static_cast<unsigned long long>(ticks) ^ (getpid() * 2654435761ULL);
        for (int i = 0; i < 3; ++i)
            bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    char text[randomHexLength + 1];
    std::snprintf(text, sizeof text, "%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
    return text;
}

// ".NAME.", with NAME cut so a long target name still leaves room within the 255-byte limit of
// a file name.
std::string hiddenNameStart(const fs::path& target)
{
    std::string name = target.filename().string();
    std::size_t keep = std::min<std::size_t>(name.size(), 100);
    // Backs up to the start of a UTF-8 character so the cut does not split one. With a 3-byte
    // character at bytes 99 to 101, keep goes from 100 to 99 and drops it whole; a name of up to
    // 100 bytes skips the loop.
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    name.resize(keep);
    return "." + name + ".";
}

// ".NAME.RANDOM.SUFFIX"
fs::path hiddenName(const fs::path& target, const std::string& suffix)
{
    return target.parent_path() / (hiddenNameStart(target) + randomHex() + suffix);
}

std::string temporarySuffix(const fs::path& target)
{
    return ".part" + target.extension().string();
}

bool isHiddenNameOf(const std::string& name, const fs::path& target, const std::string& suffix)
{
    const std::string start = hiddenNameStart(target);
    // The length is tested first, since the subtraction below would wrap round on a name shorter
    // than the suffix. For demo.mp4, ".demo.mp4.3fa9c1.part.mp4" has 10 + 6 + 9 = 25 characters,
    // and its first non-hex character from index 10 on is the dot at 16.
    return name.size() == start.size() + randomHexLength + suffix.size() &&
           name.compare(0, start.size(), start) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           name.find_first_not_of("0123456789abcdef", start.size()) ==
               start.size() + randomHexLength;
}

} // namespace

std::optional<AtomicOutput> AtomicOutput::create(const fs::path& target, std::string& error)
{
    const std::optional<fs::path> absolute = checkedTarget(target, error);
    if (!absolute)
        return std::nullopt;
    const std::string suffix = temporarySuffix(*absolute);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temporary = hiddenName(*absolute, suffix);
        // O_EXCL refuses a name that is taken, so another writer's file is not reused. The umask
        // narrows mode 0666, and the rename carries the file's permissions to the target.
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Only the name is held from here on: the writer opens the file by path and must
            // accept that it already exists.
            close(fd);
            return AtomicOutput(*absolute, temporary);
        }
        if (errno != EEXIST) {
            error = creationFailure(target, absolute->parent_path(), errno);
            return std::nullopt;
        }
    }
    error = "cannot write " + quoted(target) + ": no free temporary name beside it";
    return std::nullopt;
}

AtomicOutput::AtomicOutput(fs::path target, fs::path temporary)
    : target(std::move(target)), temporary(std::move(temporary))
{}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : target(std::move(other.target)), temporary(std::move(other.temporary)),
      committed(other.committed)
{
    // A moved-from path has no guaranteed value; clearing it keeps the old object's destructor
    // from deleting the file that now belongs to this one.
    other.temporary.clear();
}

AtomicOutput& AtomicOutput::operator=(AtomicOutput&& other) noexcept
{
    if (this != &other) {
        removeTemporary();
        target = std::move(other.target);
        temporary = std::move(other.temporary);
        // Must be taken over with the paths: when a committed output is assigned a fresh one for
        // the next piece, a flag left true would make commit return at once without renaming.
        committed = other.committed;
        other.temporary.clear();
    }
    return *this;
}

AtomicOutput::~AtomicOutput()
{
    removeTemporary();
}

void AtomicOutput::removeTemporary()
{
    if (!committed && !temporary.empty())
        unlink(temporary.c_str());
    temporary.clear();
}

bool AtomicOutput::commit(std::string& error)
{
    if (committed)
        return true;
    // On failure committed stays false, so the destructor still removes the temporary file.
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error =
            "cannot move the finished file onto " + quoted(target) + ": " + std::strerror(errno);
        return false;
    }
    committed = true;
    return true;
}

void removeLeftTemporaries(const fs::path& target)
{
    std::error_code failure;
    const fs::path absolute = fs::absolute(target, failure);
    const std::string suffix = temporarySuffix(absolute);
    // Goes by name alone, so call it only when no writer of this target is still running. A
    // directory that cannot be opened gives an empty loop and no error.
    for (const auto& entry : fs::directory_iterator(absolute.parent_path(), failure))
        if (isHiddenNameOf(entry.path().filename().string(), absolute, suffix))
            unlink(entry.path().c_str());
}

std::optional<TemporaryFolder> TemporaryFolder::createBeside(const fs::path& target,
                                                             std::string& error)
{
    const std::optional<fs::path> absolute = checkedTarget(target, error);
    if (!absolute)
        return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = hiddenName(*absolute, ".pieces");
        if (mkdir(folder.c_str(), 0700) == 0)
            return TemporaryFolder(folder);
        if (errno != EEXIST) {
            error = creationFailure(target, absolute->parent_path(), errno);
            return std::nullopt;
        }
    }
    error = "cannot write " + quoted(target) + ": no free temporary name beside it";
    return std::nullopt;
}

TemporaryFolder::TemporaryFolder(fs::path folder) : folder(std::move(folder)) {}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : folder(std::move(other.folder))
{
    other.folder.clear();
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept
{
    if (this != &other) {
        remove();
        folder = std::move(other.folder);
        other.folder.clear();
    }
    return *this;
}

TemporaryFolder::~TemporaryFolder()
{
    remove();
}

void TemporaryFolder::remove()
{
    if (!folder.empty()) {
        // The destructor and the noexcept move assignment come through here, where an escaping
        // exception would end the program, so a failed removal is passed over.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    folder.clear();
}
