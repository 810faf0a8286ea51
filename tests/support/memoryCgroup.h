#pragma once

// A memory cgroup of the test's own under this process's, v1 or v2 as the machine has it, with a
// limit and no swap; removed when it goes. The programs a test runs in it are started by a shell
// that moves itself in first (inCgroup).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TestMemoryCgroup
{
public:
    // Nothing, with the reason in `why`, where no such cgroup can be made (no root, no memory
    // controller, a v2 cgroup that cannot hand the controller down).
    static std::optional<TestMemoryCgroup> make(std::uint64_t limitBytes, std::string& why);
    ~TestMemoryCgroup();
    TestMemoryCgroup(TestMemoryCgroup&& other) noexcept;
    TestMemoryCgroup& operator=(TestMemoryCgroup&&) = delete;
    TestMemoryCgroup(const TestMemoryCgroup&) = delete;

    int version() const { return hierarchyVersion; }
    // The command run inside the cgroup: sh -c 'echo $$ > .../cgroup.procs && exec "$@"'.
    std::vector<std::string> inCgroup(const std::vector<std::string>& command) const;
    // The kernel's kills for memory in it so far.
    std::uint64_t oomKills() const;

private:
    TestMemoryCgroup(int version, std::filesystem::path directory)
        : hierarchyVersion(version), directory(std::move(directory))
    {}
    int hierarchyVersion;
    std::filesystem::path directory;
};
