#include "process/memoryRoom.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The number after `key` on the line that starts with it ("MemAvailable:  123 kB", "oom_kill 4").
std::optional<std::uint64_t> keyedNumber(const fs::path& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(key))
            continue;
        std::istringstream fields(line.substr(key.size()));
        std::uint64_t value = 0;
        if (fields >> value)
            return value;
    }
    return std::nullopt;
}

// A file holding one number, or "max" (cgroup v2) for none.
std::optional<std::uint64_t> singleNumber(const fs::path& file)
{
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (in >> value)
        return value;
    return std::nullopt;
}

// v1 reports no limit as the largest page-aligned signed number; anything past this is none.
constexpr std::uint64_t noLimit = std::uint64_t(1) << 60;

struct MemoryCgroup
{
    int version = 0;
    fs::path directory; // this process's own
    fs::path mountPoint;
};

bool hasMemoryController(const std::string& controllers)
{
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
        if (name == "memory")
            return true;
    return false;
}

// From /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS... - TYPE SOURCE SUPER".
struct CgroupMount
{
    fs::path root;
    fs::path point;
};

std::optional<CgroupMount> findCgroupMount(const fs::path& mountinfo, int version)
{
    std::ifstream in(mountinfo);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        const auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || std::distance(dash, words.end()) < 4)
            continue;
        const std::string& type = *(dash + 1);
        const std::string& superOptions = *(dash + 3);
        if ((version == 1 && type == "cgroup" && hasMemoryController(superOptions)) ||
            (version == 2 && type == "cgroup2"))
            return CgroupMount{words[3], words[4]};
    }
    return std::nullopt;
}

// The memory cgroup of this process, as /proc/self/cgroup and the mount table place it: the
// v1 memory hierarchy where there is one, else the unified v2 one.
std::optional<MemoryCgroup> findMemoryCgroup(const MemorySources& sources)
{
    std::ifstream in(sources.proc / "self" / "cgroup");
    std::optional<std::string> v1Path;
    std::optional<std::string> v2Path;
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (hasMemoryController(controllers))
            v1Path = path;
        else if (line.substr(0, first) == "0" && controllers.empty())
            v2Path = path;
    }
    for (const int version : {1, 2}) {
        const std::optional<std::string>& path = version == 1 ? v1Path : v2Path;
        if (!path)
            continue;
        const std::optional<CgroupMount> mount =
            findCgroupMount(sources.proc / "self" / "mountinfo", version);
        if (!mount)
            continue;
        // The mount may show a part of the hierarchy only: the path is within its root.
        fs::path relative = fs::path(*path).lexically_relative(mount->root);
        if (relative.empty() || relative.string().starts_with(".."))
            continue;
        const fs::path directory = (mount->point / relative).lexically_normal();
        const char* probe = version == 1 ? "memory.usage_in_bytes" : "memory.current";
        if (version == 2 && !fs::exists(directory / probe) &&
            !fs::exists(mount->point / "memory.stat"))
            continue; // a v2 hierarchy without the memory controller (hybrid machines)
        if (version == 1 && !fs::exists(directory / probe))
            continue;
        return MemoryCgroup{version, directory, mount->point.lexically_normal()};
    }
    return std::nullopt;
}

// This cgroup and each above it, up to the mount's root.
std::vector<fs::path> cgroupChain(const MemoryCgroup& cgroup)
{
    std::vector<fs::path> chain;
    for (fs::path directory = cgroup.directory;; directory = directory.parent_path()) {
        chain.push_back(directory);
        if (directory == cgroup.mountPoint || !directory.has_relative_path() ||
            directory == directory.parent_path())
            break;
    }
    return chain;
}

// A cgroup's limit less what it holds but its inactive file cache, which the kernel reclaims
// before it kills; nothing when it has no limit.
std::optional<std::uint64_t> cgroupRoom(const fs::path& directory, int version)
{
    const std::optional<std::uint64_t> limit =
        singleNumber(directory / (version == 1 ? "memory.limit_in_bytes" : "memory.max"));
    if (!limit || *limit >= noLimit)
        return std::nullopt;
    const std::uint64_t usage =
        singleNumber(directory / (version == 1 ? "memory.usage_in_bytes" : "memory.current"))
            .value_or(0);
    const std::uint64_t reclaimable =
        keyedNumber(directory / "memory.stat",
                    version == 1 ? "total_inactive_file " : "inactive_file ")
            .value_or(0);
    const std::uint64_t held = usage - std::min(usage, reclaimable);
    return *limit - std::min(*limit, held);
}

} // namespace

std::optional<MemoryRoom> readMemoryRoom(const MemorySources& sources)
{
    const std::optional<std::uint64_t> availableKilobytes =
        keyedNumber(sources.proc / "meminfo", "MemAvailable:");
    if (!availableKilobytes)
        return std::nullopt;
    MemoryRoom room;
    room.bytes = *availableKilobytes * 1024;
    if (const std::optional<MemoryCgroup> cgroup = findMemoryCgroup(sources)) {
        room.cgroupVersion = cgroup->version;
        for (const fs::path& directory : cgroupChain(*cgroup)) {
            const std::optional<std::uint64_t> cgroupBytes = cgroupRoom(directory, cgroup->version);
            if (cgroupBytes && *cgroupBytes < room.bytes) {
                room.bytes = *cgroupBytes;
                room.setByCgroup = true;
            }
        }
    }
    return room;
}

std::optional<MemoryCgroupPlace> ownMemoryCgroup(const MemorySources& sources)
{
    const std::optional<MemoryCgroup> cgroup = findMemoryCgroup(sources);
    if (!cgroup)
        return std::nullopt;
    return MemoryCgroupPlace{cgroup->version, cgroup->directory};
}

std::uint64_t kernelOomKills(const MemorySources& sources)
{
    // The kernel counts a kill in its victim's own memory cgroup, whichever limit ran out, the
    // machine's included; the system's count, and a v2 cgroup's above it, rise as well for kills
    // in other cgroups, such as a neighbour's limit. A process in the root cgroup has only the
    // system's.
    const std::optional<MemoryCgroup> cgroup = findMemoryCgroup(sources);
    if (!cgroup || cgroup->directory == cgroup->mountPoint)
        return keyedNumber(sources.proc / "vmstat", "oom_kill ").value_or(0);
    if (cgroup->version == 1)
        return keyedNumber(cgroup->directory / "memory.oom_control", "oom_kill ").value_or(0);
    // memory.events counts the cgroups below too; its .local, from Linux 5.2, this one's alone.
    const fs::path local = cgroup->directory / "memory.events.local";
    return keyedNumber(fs::exists(local) ? local : cgroup->directory / "memory.events", "oom_kill ")
        .value_or(0);
}
