#pragma once

// The system's process table as ps reads it from /proc: who is whose child, under what name,
// in what state, zombies included.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessEntry
{
    pid_t pid = -1;
    pid_t parent = -1;
    std::string name; // as /proc/PID/comm gives it, and ps and top show it
    char state = '?'; // 'R', 'S', ..., 'Z' for a zombie
    // In clock ticks after the boot: a process number handed out again comes with another.
    std::uint64_t startTime = 0;
};

std::vector<ProcessEntry> processTable();

// The processes whose parent is `parent`, whatever their state.
std::vector<ProcessEntry> childrenOf(pid_t parent);

// The process of that number, if there is one.
std::optional<ProcessEntry> findProcess(pid_t pid);
