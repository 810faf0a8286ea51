/*
 * Owns one running child process, from its launch to its reaping. start() launches it and gives it
 * a drain thread, which polls its output pipes, feeds lines to the caller's callback and remembers
 * the last error line. wait(), kill() and the destructor all end in reap(), which kills what is
 * left of the process group, collects the status, wakes the drain thread and joins it. Everything
 * shared with that thread lives in State, on the heap, so the ChildProcess itself can be moved.
 */
#include "process/childProcess.h"

#include "process/childLaunch.h"
#include "process/memoryRoom.h"
#include "process/outputLines.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// After the child is reaped, what is still in the pipes is read, but no more than this: a
// descendant that escaped the process group could otherwise keep the drain busy for ever.
constexpr std::size_t finalDrainLimit = 1 << 20;

} // namespace

// The drain thread holds a plain pointer to this, so it must be joined before the State is
// destroyed; destroying a std::thread that is still joinable would also end the program.
struct ChildProcess::State
{
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    // The output's read end kept for takeStdout(), which the drain does not read.
    int handedOffStdoutFd = -1;
    int stderrFd = -1;
    // Written to once the child is reaped, so the drain thread stops waiting for end of file.
    int wakeRead = -1;
    int wakeWrite = -1;
    bool isReaped = false;
    int waitStatus = 0;
    rusage usage{};
    // The kernel's count of kills for memory when the child started, and how it ended.
    std::uint64_t oomKillsAtStart = 0;
    // Set by kill(), so that its own SIGKILL is not taken for the out-of-memory killer's.
    bool killedHere = false;
    bool killedForMemory = false;

    // Guards lastErrorLine, which the drain thread replaces while other threads may ask for it.
    mutable std::mutex lineMutex;
    std::string lastErrorLine;
    // Called on the drain thread, so it must do its own locking for whatever it shares.
    std::function<void(const std::string&)> onStdoutLine;
    std::thread drain;

    ~State()
    {
        closeIfOpen(stdinFd);
        closeIfOpen(stdoutFd);
        closeIfOpen(handedOffStdoutFd);
        closeIfOpen(stderrFd);
        closeIfOpen(wakeRead);
        closeIfOpen(wakeWrite);
    }

    void runDrain();
};

void ChildProcess::State::runDrain()
{
    OutputLines errorLines([this](const std::string& line) {
        std::string shown = lineForDisplay(line);
        // Lines with nothing to show are skipped, so a trailing blank line does not hide the last
        // real message.
        if (shown.empty())
            return;
        std::lock_guard lock(lineMutex);
        lastErrorLine = std::move(shown);
    });
    OutputLines outputLines([this](const std::string& line) {
        if (onStdoutLine)
            onStdoutLine(line);
    });
    struct Stream
    {
        int fd;
        OutputLines& lines;
    };
    // A stream that is not piped, or was handed off, has fd -1, which poll ignores.
    std::array<Stream, 2> streams = {Stream{stderrFd, errorLines}, Stream{stdoutFd, outputLines}};
    std::array<char, 65536> buffer;

    // Reads once from a stream; false once it is at its end (or broken).
    auto readOnce = [&](Stream& stream) {
        const ssize_t got = read(stream.fd, buffer.data(), buffer.size());
        if (got > 0) {
            stream.lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            return true;
        }
        // Neither error means the stream is over, so the loop polls it again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        stream.lines.finish();
        return false;
    };

    bool woken = false;
    while (!woken && (streams[0].fd >= 0 || streams[1].fd >= 0)) {
        std::array<pollfd, 3> polled = {pollfd{streams[0].fd, POLLIN, 0},
                                        pollfd{streams[1].fd, POLLIN, 0},
                                        pollfd{wakeRead, POLLIN, 0}};
        if (poll(polled.data(), polled.size(), -1) < 0)
            continue; // EINTR
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // Any event leads to a read, since a closed pipe may report a hang-up without POLLIN.
            // Only this local copy becomes -1; reap() closes the real descriptor after the join.
            if (streams[i].fd >= 0 && polled[i].revents != 0 && !readOnce(streams[i]))
                streams[i].fd = -1;
        }
        woken = polled[2].revents != 0;
    }
    for (Stream& stream : streams) {
        if (stream.fd < 0)
            continue;
        // A descendant may still hold the write end, so a blocking read could wait for ever; now
        // an empty pipe ends the loop instead. The limit is checked before each read of up to
        // 65536 bytes, so the last one may pass it by up to 65535.
        fcntl(stream.fd, F_SETFL, fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
        std::size_t drained = 0;
        ssize_t got;
        while (drained < finalDrainLimit &&
               (got = read(stream.fd, buffer.data(), buffer.size())) > 0) {
            stream.lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            drained += static_cast<std::size_t>(got);
        }
        stream.lines.finish();
    }
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const ChildOptions& options, std::string& error)
{
    auto state = std::make_unique<State>();
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        error = "cannot start " + (argv.empty() ? std::string("a program") : argv[0]) + ": " +
                std::strerror(errno);
        return std::nullopt;
    }
    // Stored at once, so State's destructor closes them if the launch fails.
    state->wakeRead = wake[0];
    state->wakeWrite = wake[1];
    state->onStdoutLine = options.onStdoutLine;
    // Counted before the launch, so that even a kill right after it shows as a rise.
    state->oomKillsAtStart = kernelOomKills();

    const std::optional<LaunchedChild> launched =
        launchChild(argv, options.pipeStdin, options.stdinFrom, options.pipeStdout,
                    options.extraEnvironment, error);
    if (!launched)
        return std::nullopt;
    state->pid = launched->pid;
    state->stdinFd = launched->stdinFd;
    // The drain thread then sees no output stream, and onStdoutLine gets no lines.
    if (options.handOffStdout)
        state->handedOffStdoutFd = launched->stdoutFd;
    else
        state->stdoutFd = launched->stdoutFd;
    state->stderrFd = launched->stderrFd;

    // From here the ChildProcess owns the child, so each way out of this function either returns
    // it or kills and reaps it.
    ChildProcess child(std::move(state));
    try {
        State* drained = child.state.get();
        child.state->drain = std::thread([drained] { drained->runDrain(); });
    } catch (const std::system_error& threadError) {
        error = "cannot start " + argv[0] + ": no thread to read its output: " + threadError.what();
        return std::nullopt; // the destructor kills and reaps it
    }
    return child;
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state(std::move(state)) {}

// The moved-from object has a null state, which is why the public methods check for it.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The child held until now must be reaped, and its thread joined, before its State is
        // replaced.
        if (state && !state->isReaped)
            kill();
        state = std::move(other.state);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    if (state && !state->isReaped)
        kill();
}

pid_t ChildProcess::pid() const
{
    return state ? state->pid : -1;
}

int ChildProcess::stdinFd() const
{
    return state ? state->stdinFd : -1;
}

void ChildProcess::closeStdin()
{
    if (state)
        closeIfOpen(state->stdinFd);
}

int ChildProcess::wait()
{
    if (!state)
        return 0;
    // A child that reads its input to the end would otherwise wait for more while this waits for
    // the child.
    closeStdin();
    return reap();
}

void ChildProcess::kill()
{
    if (!state || state->isReaped)
        return;
    // Set before the signal is sent, as reap() reads it when it judges the cause of death.
    state->killedHere = true;
    ::kill(-state->pid, SIGKILL);
    // stdin stays open: a thread still writing to it gets EPIPE now, not a descriptor number
    // that something else may have opened since.
    reap();
}

int ChildProcess::reap()
{
    // Later calls return the stored status; the pid may belong to another process by then.
    if (state->isReaped)
        return state->waitStatus;
    // Waits without reaping, so the process group id stays the child's while its leftovers
    // are killed: once reaped, the number could be handed to an unrelated process.
    siginfo_t info;
    int waited;
    while ((waited = waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT)) != 0 &&
           errno == EINTR) {
    }
    // This happens after a clean exit too: the child is then a zombie, and the signal ends group
    // members it left running.
    if (waited == 0)
        ::kill(-state->pid, SIGKILL);
    int status = 0;
    while (wait4(state->pid, &status, 0, &state->usage) < 0 && errno == EINTR) {
    }
    state->waitStatus = status;
    state->isReaped = true;
    // If the count was 4 at the start and is 5 now, a SIGKILL not sent from here counts as a kill
    // for memory; with the count still at 4 it does not.
    state->killedForMemory = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL &&
                             !state->killedHere && kernelOomKills() > state->oomKillsAtStart;

    if (state->drain.joinable()) {
        const char wake = 1;
        // Descendants outside the group may keep the pipes open, so end of file alone might never
        // wake the thread. Once it is joined no more callbacks run, which WorkerPool relies on
        // when it reads a slot's results.
        [[maybe_unused]] ssize_t written = write(state->wakeWrite, &wake, 1);
        state->drain.join();
    }
    // Closed only after the join, as the thread was still reading from them. A handed-off output
    // stays open, so takeStdout() works after reaping too.
    closeIfOpen(state->stdoutFd);
    closeIfOpen(state->stderrFd);
    return state->waitStatus;
}

bool ChildProcess::reaped() const
{
    return !state || state->isReaped;
}

double ChildProcess::cpuSeconds() const
{
    if (!state || !state->isReaped)
        return 0;
    const rusage& usage = state->usage;
    // User and system time are added: 2 s + 1 s and 300000 + 250000 microseconds give 3.55. Before
    // reaping the result is 0.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

bool ChildProcess::killedForMemory() const
{
    return state && state->killedForMemory;
}

int ChildProcess::takeStdout()
{
    if (!state)
        return -1;
    // The caller becomes the owner and must close it. A second call returns -1, as does a child
    // started without handOffStdout.
    const int fd = state->handedOffStdoutFd;
    state->handedOffStdoutFd = -1;
    return fd;
}

std::string ChildProcess::lastErrorLine() const
{
    if (!state)
        return {};
    std::lock_guard lock(state->lineMutex);
    return state->lastErrorLine;
}

std::string describeKillingSignal(int signal, bool killedForMemory)
{
    if (killedForMemory)
        return "killed by the kernel's out-of-memory killer, signal " + std::to_string(signal);
    const char* name = strsignal(signal);
    return "killed by signal " + std::to_string(signal) + " (" + (name ? name : "unknown") + ")";
}

std::string describeExitStatus(int waitStatus, bool killedForMemory)
{
    // On Linux, raw status 256 is exit status 1, while 139 is signal 11 with the core dump flag
    // (128) set.
    if (WIFEXITED(waitStatus))
        return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) {
        std::string text = describeKillingSignal(WTERMSIG(waitStatus), killedForMemory);
        if (WCOREDUMP(waitStatus) && !killedForMemory)
            text += ", core dumped";
        return text;
    }
    if (WIFSTOPPED(waitStatus))
        return "stopped by signal " + std::to_string(WSTOPSIG(waitStatus));
    return "wait status " + std::to_string(waitStatus);
}

bool exitedCleanly(int waitStatus)
{
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string describeFailure(const std::string& what, int waitStatus,
                            const std::string& lastErrorLine, bool killedForMemory)
{
    // For example, "the encoder" with exit status 1 and the last line "disk full" gives "the
    // encoder failed (exit status 1): disk full".
    std::string line = what + " failed (" + describeExitStatus(waitStatus, killedForMemory) + ")";
    if (!lastErrorLine.empty())
        line += ": " + lastErrorLine;
    return line;
}
