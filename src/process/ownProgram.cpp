/*
 * Resolves the running program's link to a path, keeping the link itself when that path is
 * unusable.
 */
#include "process/ownProgram.h"

#include <array>
#include <unistd.h>

std::string ownProgramPath()
{
    const std::string self = "/proc/self/exe";
    std::array<char, 4096> target;
    const ssize_t length = readlink(self.c_str(), target.data(), target.size());
    // readlink truncates silently, so a full buffer may hold a cut path.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return self;
    const std::string path(target.data(), static_cast<std::size_t>(length));
    if (path.front() != '/' || path.ends_with(" (deleted)") || access(path.c_str(), X_OK) != 0)
        return self;
    return path;
}
