#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildOptions
{
    // Otherwise the child reads /dev/null.
    bool pipeStdin = true;
    // A descriptor the child reads as its stdin in place of a pipe or /dev/null, such as another
    // child's output (takeStdout()); the caller keeps its own copy, to close once started.
    int stdinFrom = -1;
    // Otherwise the child's output goes to /dev/null.
    bool pipeStdout = false;
    // With pipeStdout, the output is left unread for takeStdout(), to hand to another child.
    bool handOffStdout = false;
    // "NAME=value" entries added to the parent's environment, replacing same-named ones.
    std::vector<std::string> extraEnvironment;
    // With pipeStdout, called for each line the child writes (without its line break), from the
    // drain thread, in order.
    std::function<void(const std::string& line)> onStdoutLine;
};

// A program run as a child: no shell, argv as given, found on the parent's $PATH as execvp does.
// The child leads a process group of its own, so a Ctrl-C on the terminal reaches only the
// parent, which decides what to do with the child. It is killed if the thread that started it
// ends (PR_SET_PDEATHSIG: the kernel watches that thread, not the whole process, so start
// children from a thread that outlives them, such as the main thread).
//
// Its stderr is always a pipe, read by a drain thread so the child never stalls on a full pipe;
// the last non-empty line is kept for the error message. When the object goes, a child still
// running is killed and reaped: no zombie, no orphan.
class ChildProcess
{
public:
    // Starts the child; a program that cannot be run (not found, not executable...) is reported
    // here, as one line in `error`, not as a child that fails later.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const ChildOptions& options, std::string& error);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const;
    // The write end of the child's stdin, -1 when not piped or closed. Blocking.
    int stdinFd() const;
    // Closing stdin tells a child reading to the end of its input that the input is complete.
    void closeStdin();

    // Closes stdin, waits for the child to end, reaps it and returns the raw wait status. Anything
    // the child left running in its process group is killed then, so its pipes close. Once reaped,
    // returns the same status again. Let a FrameWriter on stdinFd() finish first: the descriptor
    // is closed here and its number may be reused.
    int wait();
    // SIGKILL to the child's process group, then reaps as wait() does, but leaves stdin open
    // until closeStdin(), wait() or the destructor: a writer thread still on it gets EPIPE.
    void kill();
    // Whether the child has been reaped (by wait() or kill()).
    bool reaped() const;
    // Once reaped, the CPU time (user and system, in seconds) of the child and the descendants
    // it waited for.
    double cpuSeconds() const;
    // Once reaped: whether the kernel killed it for want of memory (SIGKILL, not from kill(),
    // while the kernel's count of such kills rose).
    bool killedForMemory() const;
    // With handOffStdout, the read end of the child's output, now the caller's to close; -1
    // otherwise or once taken.
    int takeStdout();

    // The last non-empty line the child wrote to stderr, trimmed and at most ~300 bytes.
    std::string lastErrorLine() const;

private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);
    int reap();
    std::unique_ptr<State> state;
};

// A wait status in words: "exit status 1", "killed by signal 9 (Killed)", or for a child the
// kernel killed for want of memory "killed by the kernel's out-of-memory killer, signal 9".
std::string describeExitStatus(int waitStatus, bool killedForMemory = false);

// The words of describeExitStatus for a child killed by `signal`: "killed by signal 9 (Killed)",
// or "killed by the kernel's out-of-memory killer, signal 9".
std::string describeKillingSignal(int signal, bool killedForMemory = false);

// Whether the child ended by exiting with status 0.
bool exitedCleanly(int waitStatus);

// One line for a child that did not exit cleanly: "WHAT failed (exit status 1): its last error
// line", without the part after the colon when it wrote none.
std::string describeFailure(const std::string& what, int waitStatus,
                            const std::string& lastErrorLine, bool killedForMemory = false);
