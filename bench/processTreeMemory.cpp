/*
 * A thread of its own walks /proc about every 100 ms from construction until stop, adding up the
 * memory of root and its descendants and keeping the highest sum. The same round counts root's
 * live workers, from which meanWorkers takes the average. Call stop first: it joins the thread,
 * after which the figures no longer change.
 */
#include "processTreeMemory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Parent of every process on the machine, from /proc/N/stat (the command may hold spaces and
// parentheses, so the fields are read after its last ')').
std::multimap<pid_t, pid_t> childrenByParent()
{
    std::multimap<pid_t, pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // Entries such as "self" or ".." turn into 0 and are skipped.
        if (pid <= 0)
            continue;
        char text[512] = {};
        FILE* stat = std::fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "r");
        // The process may have ended since readdir listed it.
        if (stat == nullptr)
            continue;
        const size_t got = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        const std::string line(text, got);
        const size_t close = line.rfind(')');
        int parent = 0;
        // In "7 (a) b) S 3 ..." the text after the last ')' is " S 3 ...": the state is skipped
        // and 3 is the parent.
        if (close != std::string::npos &&
            std::sscanf(line.c_str() + close + 1, " %*c %d", &parent) == 1)
            children.emplace(parent, pid);
    }
    closedir(proc);
    return children;
}

// Resident memory with each shared page split among the processes that map it (Pss), so the
// sum over processes is what they hold together.
double proportionalBytes(pid_t pid)
{
    FILE* rollup = std::fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    // Gone or not readable: the process adds nothing to the sum.
    if (rollup == nullptr)
        return 0;
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof line, rollup) != nullptr) {
        if (std::sscanf(line, "Pss: %lf kB", &kilobytes) == 1)
            break;
    }
    std::fclose(rollup);
    return kilobytes * 1024;
}

// Whether the process is the program, running or asleep: not ended, not a zombie.
bool isLiveWorker(pid_t pid)
{
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr)
        return false;
    char text[512] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const std::string line(text, got);
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
        return false;
    // The state letter stands two places past the last ')': in "(kaleidor) S 3" that is S.
    return line.substr(open + 1, close - open - 1) == "kaleidor" && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

} // namespace

// The thread starts here, so the members sample uses must be declared, and thus initialised,
// before sampler.
ProcessTreeMemory::ProcessTreeMemory(pid_t root) : root(root), sampler([this] { sample(); }) {}

ProcessTreeMemory::~ProcessTreeMemory()
{
    stop();
}

double ProcessTreeMemory::meanWorkers() const
{
    return samples == 0 ? 0 : double(workerSamples) / double(samples);
}

double ProcessTreeMemory::stop()
{
    running = false;
    // The destructor calls stop again, so a sampler already joined is passed over.
    if (sampler.joinable())
        sampler.join();
    return peak;
}

void ProcessTreeMemory::sample()
{
    while (running) {
        const std::multimap<pid_t, pid_t> children = childrenByParent();
        std::vector<pid_t> tree = {root};
        double total = 0;
        // The list grows while it is walked, so grandchildren are reached too; an index survives
        // push_back's reallocation where an iterator would not.
        for (size_t i = 0; i < tree.size(); ++i) {
            total += proportionalBytes(tree[i]);
            const auto [begin, end] = children.equal_range(tree[i]);
            for (auto child = begin; child != end; ++child)
                tree.push_back(child->second);
        }
        if (total > peak)
            peak = total;
        long workers = 0;
        // Only root's direct children can count as workers, though the memory covers deeper
        // levels.
        const auto [first, last] = children.equal_range(root);
        for (auto child = first; child != last; ++child)
            workers += isLiveWorker(child->second) ? 1 : 0;
        workerSamples += workers;
        ++samples;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
