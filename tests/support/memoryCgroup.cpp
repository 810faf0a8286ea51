/*
 * Makes a cgroup directory below the one this process is in, limits its memory, and lets a test
 * run commands there and count the kernel's kills. The hierarchy version found at the start
 * decides which control files are written and later read. The object owns the directory, so
 * commands started in it have to end first: a cgroup with processes cannot be removed.
 */
#include "support/memoryCgroup.h"

#include "process/memoryRoom.h"

#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool writeValue(const fs::path& file, const std::string& value)
{
    std::ofstream out(file);
    // Flushed here, so that a value the kernel refuses shows in the stream's state before it is
    // returned.
    out << value << std::flush;
    return out.good();
}

// The key brings its own trailing space: "oom_kill " takes 3 from "oom_kill 3" and passes over
// "oom_kill_disable 0". Without such a line the answer is 0.
std::uint64_t keyedValue(const fs::path& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key))
            return std::stoull(line.substr(key.size()));
    return 0;
}

} // namespace

std::optional<TestMemoryCgroup> TestMemoryCgroup::make(std::uint64_t limitBytes, std::string& why)
{
    const std::optional<MemoryCgroupPlace> own = ownMemoryCgroup();
    if (!own) {
        why = "this process is in no memory cgroup that can be read";
        return std::nullopt;
    }
    if (own->version == 2) {
        // The unified hierarchy hands a controller down only from a cgroup without processes of
        // its own, which the test's cgroup seldom is.
        if (!writeValue(own->directory / "cgroup.subtree_control", "+memory")) {
            why = "cannot enable the memory controller below " + own->directory.string();
            return std::nullopt;
        }
    }
    const fs::path directory = own->directory / ("kaleidor-test-" + std::to_string(getpid()) + "-" +
                                                 std::to_string(std::random_device{}() % 100000));
    std::error_code error;
    if (!fs::create_directory(directory, error)) {
        why = "cannot make " + directory.string() + ": " + error.message();
        return std::nullopt;
    }
    // From here on the destructor removes the directory, also when setting the limit fails.
    TestMemoryCgroup cgroup(own->version, directory);
    const std::string limit = std::to_string(limitBytes);
    // Comes before the v1 memsw limit, which the kernel refuses below the memory limit.
    const bool limited = own->version == 1 ? writeValue(directory / "memory.limit_in_bytes", limit)
                                           : writeValue(directory / "memory.max", limit);
    if (!limited) {
        why = "cannot set the limit of " + directory.string();
        return std::nullopt;
    }
    // Without swap a process over the limit is killed, as on a machine without it.
    if (own->version == 1)
        writeValue(directory / "memory.memsw.limit_in_bytes", limit);
    else
        writeValue(directory / "memory.swap.max", "0");
    return cgroup;
}

TestMemoryCgroup::TestMemoryCgroup(TestMemoryCgroup&& other) noexcept
    : hierarchyVersion(other.hierarchyVersion), directory(std::move(other.directory))
{
    // An empty path marks the moved-from object, whose destructor must leave the directory to its
    // new owner.
    other.directory.clear();
}

TestMemoryCgroup::~TestMemoryCgroup()
{
    if (directory.empty())
        return;
    // Empty by now: every program run in it has been waited for.
    std::error_code ignored;
    fs::remove(directory, ignored);
}

std::vector<std::string> TestMemoryCgroup::inCgroup(const std::vector<std::string>& command) const
{
    // The last "sh" becomes $0, so the command's words arrive unchanged as "$@". exec keeps the
    // process number just moved, so the program starts inside the cgroup.
    std::vector<std::string> wrapped = {
        "sh", "-c", "echo $$ > '" + (directory / "cgroup.procs").string() + "' && exec \"$@\"",
        "sh"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

std::uint64_t TestMemoryCgroup::oomKills() const
{
    return hierarchyVersion == 1 ? keyedValue(directory / "memory.oom_control", "oom_kill ")
                                 : keyedValue(directory / "memory.events", "oom_kill ");
}
