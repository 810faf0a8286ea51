#include "process/processTable.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Read with plain calls: a process that ends while its file is read makes the read fail with
// ESRCH, which the stream library would throw.
std::string fileText(const fs::path& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// "PID (NAME) STATE PARENT ...", where NAME may hold spaces and parentheses itself, and the
// start time is the 22nd field. Nothing for a process gone meanwhile.
std::optional<ProcessEntry> readProcess(const fs::path& directory, pid_t pid)
{
    const std::string stat = fileText(directory / "stat");
    const std::size_t nameStart = stat.find('(');
    const std::size_t nameEnd = stat.rfind(')');
    ProcessEntry process;
    int parent = -1;
    unsigned long long startTime = 0;
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart ||
        std::sscanf(
            stat.c_str() + nameEnd + 1,
            " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
            &process.state, &parent, &startTime) != 3)
        return std::nullopt;
    process.pid = pid;
    process.parent = static_cast<pid_t>(parent);
    process.name = stat.substr(nameStart + 1, nameEnd - nameStart - 1);
    process.startTime = startTime;
    return process;
}

} // namespace

std::vector<ProcessEntry> processTable()
{
    std::vector<ProcessEntry> table;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (const std::optional<ProcessEntry> process =
                readProcess(entry.path(), static_cast<pid_t>(std::stol(pid))))
            table.push_back(*process);
    }
    return table;
}

std::vector<ProcessEntry> childrenOf(pid_t parent)
{
    std::vector<ProcessEntry> children;
    for (const ProcessEntry& process : processTable())
        if (process.parent == parent)
            children.push_back(process);
    return children;
}

std::optional<ProcessEntry> findProcess(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    return readProcess(fs::path("/proc") / std::to_string(pid), pid);
}
