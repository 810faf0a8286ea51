#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The parent's ends of a child just started; -1 for a stream that is not a pipe. All CLOEXEC,
// so children started later do not inherit them.
struct LaunchedChild
{
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

// fork + execvp with the standard streams set up, in a process group of its own, killed when the
// calling thread ends. Returns once the program runs: a failed exec (or any step before it) comes
// back through a CLOEXEC pipe as one line in `error`, with the child already reaped. A
// `stdinFrom` of 0 or more is the child's stdin in place of a pipe or /dev/null.
std::optional<LaunchedChild> launchChild(const std::vector<std::string>& argv, bool pipeStdin,
                                         int stdinFrom, bool pipeStdout,
                                         const std::vector<std::string>& extraEnvironment,
                                         std::string& error);

// The parent's environment with "NAME=value" entries added or replacing same-named ones.
std::vector<std::string> environmentWith(const std::vector<std::string>& extraEnvironment);
