#include "process/processTable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
        // "PID (NAME) STATE PARENT ...", where NAME may hold spaces and parentheses itself.
        const std::string stat = fileText(entry.path() / "stat");
        const std::size_t nameStart = stat.find('(');
        const std::size_t nameEnd = stat.rfind(')');
        ProcessEntry process;
        int parent = -1;
        if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart ||
            std::sscanf(stat.c_str() + nameEnd + 1, " %c %d", &process.state, &parent) != 2)
            continue; // gone meanwhile
        process.pid = static_cast<pid_t>(std::stol(pid));
        process.parent = static_cast<pid_t>(parent);
        process.name = stat.substr(nameStart + 1, nameEnd - nameStart - 1);
        table.push_back(process);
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
