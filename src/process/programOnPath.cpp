/*
 * Looks a program up directory by directory along a colon-separated list and takes the first
 * regular file that may be executed. The list is read from the environment on each call, and the
 * ffmpeg check reports the first name this search misses.
 */
#include "process/programOnPath.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& candidate)
{
    struct stat status;
    // A directory can carry execute permission too, so only regular files pass; stat follows
    // symbolic links.
    if (stat(candidate.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // The effective ids decide, as they do for exec itself.
    return faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string defaultSearchPath()
{
    const size_t length = confstr(_CS_PATH, nullptr, 0);
    if (length == 0)
        return "/bin:/usr/bin";
    std::string path(length, '\0');
    confstr(_CS_PATH, path.data(), length);
    // The length from confstr counts the terminating null, which must not end up in the last
    // directory's name.
    path.resize(length - 1);
    return path;
}

} // namespace

std::optional<fs::path> findProgramOnSearchPath(const std::string& name,
                                                const std::string& searchPath)
{
    // A null byte inside the name would end the C string early and test a different file.
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name))
            return fs::path(name);
        return std::nullopt;
    }
    size_t begin = 0;
    while (true) {
        const size_t end = searchPath.find(':', begin);
        // An empty entry means the current directory: "/bin::/usr/bin" tries /bin, then ".", then
        // /usr/bin.
        const std::string directory = searchPath.substr(begin, end - begin);
        const fs::path candidate = (directory.empty() ? fs::path(".") : fs::path(directory)) / name;
        if (isExecutableFile(candidate))
            return candidate;
        if (end == std::string::npos)
            return std::nullopt;
        begin = end + 1;
    }
}

std::optional<fs::path> findProgramOnPath(const std::string& name)
{
    const char* searchPath = std::getenv("PATH");
    return findProgramOnSearchPath(name, searchPath ? searchPath : defaultSearchPath());
}

std::optional<std::string> missingFfmpegProgram(std::initializer_list<const char*> programs)
{
    for (const char* program : programs)
        if (!findProgramOnPath(program))
            return std::string(program) + " was not found on PATH: install Debian's ffmpeg " +
                   "package (apt-get install ffmpeg)";
    return std::nullopt;
}
