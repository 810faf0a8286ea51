#include "process/adoptedOrphans.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The parent of a process, from /proc/PID/stat, whose second field (the name in parentheses)
// may itself hold spaces and parentheses; -1 when it cannot be read (it has gone).
pid_t parentOf(const char* pid)
{
    const std::string path = std::string("/proc/") + pid + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        return -1;
    const std::string text = line;
    const std::size_t nameEnd = text.rfind(')');
    int parent = -1;
    if (nameEnd == std::string::npos ||
        std::sscanf(text.c_str() + nameEnd + 1, " %*c %d", &parent) != 1)
        return -1;
    return parent;
}

std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (parentOf(entry->d_name) == self)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    closedir(proc);
    return children;
}

} // namespace

void adoptOrphanedDescendants()
{
    // Not essential: without it the orphans still end, only their zombies wait for init.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void endAdoptedOrphans()
{
    // An orphan's own children come to this process as it dies, so they are found in the next
    // round; the rounds end when one finds no child to reap.
    bool reapedOne = true;
    while (reapedOne) {
        reapedOne = false;
        const std::vector<pid_t> children = childrenOfThisProcess();
        // A child's number is not handed out again before it is reaped: the signal cannot
        // reach anyone else.
        for (const pid_t child : children)
            kill(child, SIGKILL);
        for (const pid_t child : children) {
            int status;
            pid_t reaped;
            while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
            }
            reapedOne = reapedOne || reaped == child;
        }
    }
}
