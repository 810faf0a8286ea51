#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// Where the kernel's memory figures are read: /proc (meminfo, vmstat, and this process's cgroup
// and mount table, which say where its memory cgroup's files are). A test points it at a tree of
// its own.
struct MemorySources
{
    std::filesystem::path proc = "/proc";
};

// What this process may still take before the kernel kills something: the machine's available
// memory, or its memory cgroup's limit less what the cgroup holds (but its reclaimable file
// cache), of it or any cgroup above it, whichever is smaller.
struct MemoryRoom
{
    std::uint64_t bytes = 0;
    bool setByCgroup = false;
    int cgroupVersion = 0; // 1 or 2 when the process is in a memory cgroup; 0 otherwise
};

// This process's memory cgroup: its hierarchy's version (1, or 2 for the unified one) and its
// folder, as /proc/self/cgroup and the mount table place it; nothing when it is in none.
struct MemoryCgroupPlace
{
    int version = 0;
    std::filesystem::path directory;
};
std::optional<MemoryCgroupPlace> ownMemoryCgroup(const MemorySources& sources = {});

// Nothing when not even the machine's available memory can be read.
std::optional<MemoryRoom> readMemoryRoom(const MemorySources& sources = {});

// How many processes of this process's memory cgroup the kernel has killed for want of memory
// (the system's count, for a process in none): a child that shares the cgroup and dies of
// SIGKILL while it rises was killed for memory. Only its rise means anything.
std::uint64_t kernelOomKills(const MemorySources& sources = {});
