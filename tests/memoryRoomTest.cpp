// The memory a capture may use, read from a /proc and cgroup tree of the test's own: the
// machine's available memory, or a v1 or v2 cgroup's limit less what it holds, of the process's
// own cgroup or one above it, whichever is smaller; and the kernel's count of kills for memory.
#include "process/memoryRoom.h"

#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t gigabyte = 1'000'000'000;

// A /proc with meminfo and vmstat, and this process in `cgroupLine`'s cgroup of a hierarchy
// mounted at `cgroupMount` (a folder of the scratch tree) by `mountLine`.
class FakeSystem
{
public:
    explicit FakeSystem(std::uint64_t availableKilobytes)
    {
        write("proc/meminfo", "MemTotal:       24000000 kB\nMemAvailable:   " +
                                  std::to_string(availableKilobytes) + " kB\n");
        write("proc/vmstat", "pgfault 12\noom_kill 3\n");
    }

    MemorySources sources() const { return MemorySources{scratch / "proc"}; }

    // Writes a file of the tree, making the folders it is in.
    void write(const std::string& name, const std::string& text) const
    {
        fs::create_directories((scratch / name).parent_path());
        scratch.writeFile(name, text);
    }

    // A v1 memory hierarchy with this process in /outer/inner.
    void useV1(const std::string& mountRoot = "/")
    {
        write("proc/self/cgroup", "4:memory:/outer/inner\n3:cpu:/\n0::/\n");
        write("proc/self/mountinfo", "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
                                     "36 32 0:33 " +
                                         mountRoot + " " + (scratch / "memory").string() +
                                         " rw,relatime - cgroup cgroup rw,memory\n"
                                         "42 32 0:39 / " +
                                         (scratch / "unified").string() +
                                         " rw - cgroup2 cgroup2 rw\n");
    }

    // The unified hierarchy alone, with this process in /outer/inner.
    void useV2()
    {
        write("proc/self/cgroup", "0::/outer/inner\n");
        write("proc/self/mountinfo", "30 23 0:26 / " + (scratch / "unified").string() +
                                         " rw - cgroup2 cgroup2 rw,nsdelegate\n");
        write("unified/memory.stat", "anon 0\n");
    }

    void v1Group(const std::string& path, const std::string& limit, std::uint64_t usage,
                 std::uint64_t inactiveFile = 0, int oomKills = 0)
    {
        const std::string folder = "memory" + path;
        write(folder + "/memory.limit_in_bytes", limit + "\n");
        write(folder + "/memory.usage_in_bytes", std::to_string(usage) + "\n");
        write(folder + "/memory.stat",
              "cache 0\ntotal_inactive_file " + std::to_string(inactiveFile) + "\n");
        write(folder + "/memory.oom_control",
              "oom_kill_disable 0\nunder_oom 0\noom_kill " + std::to_string(oomKills) + "\n");
    }

    void v2Group(const std::string& path, const std::string& max, std::uint64_t current,
                 std::uint64_t inactiveFile = 0, int oomKills = 0)
    {
        const std::string folder = "unified" + path;
        write(folder + "/memory.max", max + "\n");
        write(folder + "/memory.current", std::to_string(current) + "\n");
        write(folder + "/memory.stat",
              "anon 1\ninactive_file " + std::to_string(inactiveFile) + "\n");
        write(folder + "/memory.events",
              "low 0\nhigh 0\nmax 2\noom 1\noom_kill " + std::to_string(oomKills) + "\n");
    }

    ScratchDirectory scratch;
};

const std::string v1NoLimit = "9223372036854771712";

TEST(MemoryRoom, IsTheMachinesAvailableMemoryOutsideAnyLimitedCgroup)
{
    FakeSystem system(16'000'000);
    system.useV1();
    system.v1Group("", v1NoLimit, 9 * gigabyte);
    system.v1Group("/outer", v1NoLimit, 5 * gigabyte);
    system.v1Group("/outer/inner", v1NoLimit, 2 * gigabyte);
    const std::optional<MemoryRoom> room = readMemoryRoom(system.sources());
    ASSERT_TRUE(room);
    EXPECT_EQ(room->bytes, 16'000'000ull * 1024);
    EXPECT_FALSE(room->setByCgroup);
    EXPECT_EQ(room->cgroupVersion, 1);
}

TEST(MemoryRoom, IsTheTightestCgroupsLimitLessWhatItHoldsButItsReclaimableCache)
{
    for (const bool innerTighter : {true, false}) {
        SCOPED_TRACE(innerTighter ? "the process's own cgroup" : "the one above it");
        FakeSystem system(16'000'000);
        system.useV1();
        system.v1Group("", v1NoLimit, 9 * gigabyte);
        system.v1Group("/outer", std::to_string(innerTighter ? 20 * gigabyte : 8 * gigabyte),
                       3 * gigabyte, gigabyte);
        system.v1Group("/outer/inner", std::to_string(innerTighter ? 6 * gigabyte : 12 * gigabyte),
                       2 * gigabyte, gigabyte / 2);
        const std::optional<MemoryRoom> room = readMemoryRoom(system.sources());
        ASSERT_TRUE(room);
        EXPECT_EQ(room->bytes, innerTighter ? 6 * gigabyte - 3 * gigabyte / 2 : 6 * gigabyte);
        EXPECT_TRUE(room->setByCgroup);
    }
}

TEST(MemoryRoom, ReadsTheUnifiedHierarchysMaxAndCurrent)
{
    FakeSystem system(16'000'000);
    system.useV2();
    system.v2Group("/outer", "max", 5 * gigabyte);
    system.v2Group("/outer/inner", std::to_string(8 * gigabyte), 3 * gigabyte, gigabyte);
    const std::optional<MemoryRoom> room = readMemoryRoom(system.sources());
    ASSERT_TRUE(room);
    EXPECT_EQ(room->bytes, 6 * gigabyte);
    EXPECT_TRUE(room->setByCgroup);
    EXPECT_EQ(room->cgroupVersion, 2);
}

TEST(MemoryRoom, FindsTheCgroupWithinAMountOfPartOfTheHierarchy)
{
    // A container's view: the mount shows /outer as its root.
    FakeSystem system(16'000'000);
    system.useV1("/outer");
    system.v1Group("", std::to_string(4 * gigabyte), gigabyte);
    system.v1Group("/inner", v1NoLimit, gigabyte);
    // The folder the mount shows as /outer/inner is memory/inner.
    const std::optional<MemoryRoom> room = readMemoryRoom(system.sources());
    ASSERT_TRUE(room);
    EXPECT_EQ(room->bytes, 3 * gigabyte);
}

TEST(MemoryRoom, IsTheMachinesWhenNoCgroupCanBeReadAndNothingWithoutMeminfo)
{
    FakeSystem system(7'000'000);
    system.write("proc/self/cgroup", "0::/\n");
    system.write("proc/self/mountinfo", "");
    const std::optional<MemoryRoom> room = readMemoryRoom(system.sources());
    ASSERT_TRUE(room);
    EXPECT_EQ(room->bytes, 7'000'000ull * 1024);
    EXPECT_EQ(room->cgroupVersion, 0);

    fs::remove(system.scratch / "proc/meminfo");
    EXPECT_FALSE(readMemoryRoom(system.sources()));
}

// The kernel counts a kill in the victim's own cgroup, whatever limit ran out; the system's count
// and those above, which also rise for a neighbour's kills, would name an outside SIGKILL a kill
// for memory.
TEST(MemoryRoom, TheKillsForMemoryAreThoseOfThisProcesssOwnCgroup)
{
    FakeSystem v1(16'000'000);
    v1.useV1();
    v1.v1Group("", v1NoLimit, 0, 0, 0);
    v1.v1Group("/outer", v1NoLimit, 0, 0, 4);
    v1.v1Group("/outer/inner", std::to_string(gigabyte), 0, 0, 2);
    EXPECT_EQ(kernelOomKills(v1.sources()), 2u);

    FakeSystem v2(16'000'000);
    v2.useV2();
    v2.v2Group("/outer", "max", 0, 0, 7);
    v2.v2Group("/outer/inner", "max", 0, 0, 6);
    EXPECT_EQ(kernelOomKills(v2.sources()), 6u);
    v2.write("unified/outer/inner/memory.events.local", "low 0\noom 1\noom_kill 5\n");
    EXPECT_EQ(kernelOomKills(v2.sources()), 5u);

    FakeSystem root(16'000'000);
    root.write("proc/self/cgroup", "0::/\n");
    root.write("proc/self/mountinfo", "");
    EXPECT_EQ(kernelOomKills(root.sources()), 3u);
}

TEST(MemoryRoom, ThisMachinesIsReadable)
{
    const std::optional<MemoryRoom> room = readMemoryRoom();
    ASSERT_TRUE(room);
    EXPECT_GT(room->bytes, 0u);
}

} // namespace
