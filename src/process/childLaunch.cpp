/*
 * Starts a program by fork and exec and reports whether it really began to run. launchChild()
 * checks its input and makes the argument lists, environment and pipes first; the child then only
 * rearranges signals, process group and streams in becomeProgram() before exec. The parent waits
 * on an error pipe, which either closes at exec or delivers a ChildFailure naming the step and
 * errno. On success the parent's pipe ends pass to the caller; on failure they are closed, and a
 * child that was forked is reaped.
 */
#include "process/childLaunch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// What the child reports when a step before the program runs fails.
struct ChildFailure
{
    // A Step value, used by the parent as the index into stepNames.
    int step;
    int error;
};

// The order must match Step. The entry for exec is empty, so its message goes straight from the
// program's name to the system's reason.
const char* const stepNames[] = {"", "making its process group: ", "tying it to its parent: ",
                                 "setting up its standard streams: "};
enum Step { runStep, groupStep, parentStep, streamsStep };

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    // The -1 makes a second call do nothing, so closeAll can run after some ends are already
    // closed.
    fd = -1;
}

// Keeps fds 0-2 free for the child's standard streams, so a dup2 onto them never meets itself.
bool moveAboveStandardStreams(int& fd)
{
    if (fd > 2)
        return true;
    // If the parent runs with descriptor 0 closed, a new pipe may get that number; this takes the
    // lowest free one from 3 up. Close-on-exec has to be asked for again, as a duplicate does not
    // inherit it.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
    return moved >= 0;
}

struct Pipe
{
    int readEnd = -1;
    int writeEnd = -1;

    bool open()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        // Both ends are stored before either is moved, so closeBoth() can release them if a move
        // fails.
        readEnd = ends[0];
        writeEnd = ends[1];
        return moveAboveStandardStreams(readEnd) && moveAboveStandardStreams(writeEnd);
    }
    void closeBoth()
    {
        closeIfOpen(readEnd);
        closeIfOpen(writeEnd);
    }
};

bool hasNul(const std::string& text)
{
    // exec takes C strings, which end at the first NUL, so the rest of such an argument would be
    // lost.
    return text.find('\0') != std::string::npos;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    // The pointers refer into `strings`, which must stay alive and unchanged while they are used.
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void failInChild(int errorPipe, Step step)
{
    // errno is saved before the write, which could change it.
    const ChildFailure failure{step, errno};
    // A pipe write this small is atomic; nothing more can be done if it fails.
    [[maybe_unused]] ssize_t written = write(errorPipe, &failure, sizeof failure);
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    _exit(127);
}

// Runs in the forked child of a possibly threaded parent: async-signal-safe calls only.
[[noreturn]] void becomeProgram(char* const* argv, char* const* envp, pid_t parentPid,
                                int stdinSource, int stdoutSource, int stderrSink, int errorPipe)
{
    // Ignored signals and the blocked mask survive exec; the parent ignores SIGPIPE, the child
    // should not.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP refuse a new action, and that error is ignored. Defaults are set before
    // the mask is cleared, so a waiting signal cannot run one of the parent's handlers in the
    // child.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigprocmask(SIG_SETMASK, &noSignals, nullptr);

    // The group's id becomes the child's pid, which lets ChildProcess signal the whole group as
    // -pid. It is in place before exec, and so before launchChild() returns.
    if (setpgid(0, 0) != 0)
        failInChild(errorPipe, groupStep);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        failInChild(errorPipe, parentStep);
    // The parent may have gone before prctl took effect; then nobody will kill us later.
    if (getppid() != parentPid)
        _exit(127);

    // Copies made by dup2 stay open across exec, while the close-on-exec originals go away.
    if (dup2(stdinSource, STDIN_FILENO) < 0 || dup2(stdoutSource, STDOUT_FILENO) < 0 ||
        dup2(stderrSink, STDERR_FILENO) < 0)
        failInChild(errorPipe, streamsStep);

    if (envp)
        execvpe(argv[0], argv, envp);
    else
        execvp(argv[0], argv);
    failInChild(errorPipe, runStep);
}

void reapChild(pid_t pid)
{
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    for (const std::string& extra : extraEnvironment) {
        // The name keeps its '=', so "PATH=/bin" replaces "PATH=..." but leaves "PATHS=..." alone.
        // Each entry must hold a '=', which launchChild() checks first. Of two extra entries with
        // one name, the later wins.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment,
                      [&](const std::string& entry) { return entry.starts_with(name); });
        environment.push_back(extra);
    }
    return environment;
}

std::optional<LaunchedChild> launchChild(const std::vector<std::string>& argv, bool pipeStdin,
                                         int stdinFrom, bool pipeStdout,
                                         const std::vector<std::string>& extraEnvironment,
                                         std::string& error)
{
    if (argv.empty() || argv[0].empty()) {
        error = "cannot start a program without a name";
        return std::nullopt;
    }
    const std::string& program = argv[0];
    for (const std::string& argument : argv) {
        if (hasNul(argument)) {
            error = "cannot start " + program + ": an argument holds a NUL byte";
            return std::nullopt;
        }
    }
    for (const std::string& entry : extraEnvironment) {
        // An empty entry is caught by the missing '=', before front() could be called on it.
        if (hasNul(entry) || entry.find('=') == std::string::npos || entry.front() == '=') {
            error = "cannot start " + program + ": \"" + entry + "\" is not NAME=value";
            return std::nullopt;
        }
    }

    // Everything the child needs is made before fork: it may not allocate.
    std::vector<std::string> arguments = argv;
    std::vector<char*> argumentPointers = pointersTo(arguments);
    std::vector<std::string> environment;
    std::vector<char*> environmentPointers;
    // Without extra entries the pointer list stays empty, not even holding its null, and the child
    // execs with the environment it inherited.
    if (!extraEnvironment.empty()) {
        environment = environmentWith(extraEnvironment);
        environmentPointers = pointersTo(environment);
    }

    // A descriptor given by the caller remains the caller's: nothing here closes it, and the
    // returned stdinFd is -1.
    if (stdinFrom >= 0)
        pipeStdin = false;
    Pipe stdinPipe, stdoutPipe, stderrPipe, errorPipe;
    int devNull = -1;
    auto closeAll = [&] {
        stdinPipe.closeBoth();
        stdoutPipe.closeBoth();
        stderrPipe.closeBoth();
        errorPipe.closeBoth();
        closeIfOpen(devNull);
    };
    const bool opened = (pipeStdin ? stdinPipe.open() : true) &&
                        (pipeStdout ? stdoutPipe.open() : true) && stderrPipe.open() &&
                        errorPipe.open();
    if (opened && (!pipeStdin || !pipeStdout)) {
        devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0)
            moveAboveStandardStreams(devNull);
    }
    if (!opened || (devNull < 0 && (!pipeStdin || !pipeStdout))) {
        // The message is made before closeAll, whose calls could change errno.
        error = "cannot start " + program + ": " + std::strerror(errno);
        closeAll();
        return std::nullopt;
    }
    // A bigger pipe takes a larger share of a frame per write, so fewer wake-ups; not essential.
    if (pipeStdin)
        fcntl(stdinPipe.writeEnd, F_SETPIPE_SZ, 1 << 20);

    // Taken before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parentPid = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = "cannot start " + program + ": " + std::strerror(errno);
        closeAll();
        return std::nullopt;
    }
    if (pid == 0)
        becomeProgram(argumentPointers.data(),
                      environmentPointers.empty() ? nullptr : environmentPointers.data(), parentPid,
                      stdinFrom >= 0 ? stdinFrom : (pipeStdin ? stdinPipe.readEnd : devNull),
                      pipeStdout ? stdoutPipe.writeEnd : devNull, stderrPipe.writeEnd,
                      errorPipe.writeEnd);

    // The parent must drop its copies of the write ends, or its reads from those pipes would never
    // reach end of file, beginning with the error pipe below.
    closeIfOpen(stdinPipe.readEnd);
    closeIfOpen(stdoutPipe.writeEnd);
    closeIfOpen(stderrPipe.writeEnd);
    closeIfOpen(errorPipe.writeEnd);
    closeIfOpen(devNull);

    // End of file here means exec succeeded and closed the CLOEXEC write end.
    ChildFailure failure;
    ssize_t got;
    while ((got = read(errorPipe.readEnd, &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got != 0) {
        // By now the child is ending, so this removes its zombie before the error is returned.
        reapChild(pid);
        if (got == static_cast<ssize_t>(sizeof failure))
            error = "cannot start " + program + ": " + stepNames[failure.step] +
                    std::strerror(failure.error);
        else
            error = "cannot start " + program + ": it ended before running";
        closeAll();
        return std::nullopt;
    }
    closeIfOpen(errorPipe.readEnd);

    // Pipe has no destructor, so these descriptors stay open and the caller must close them.
    LaunchedChild child;
    child.pid = pid;
    child.stdinFd = stdinPipe.writeEnd;
    child.stdoutFd = stdoutPipe.readEnd;
    child.stderrFd = stderrPipe.readEnd;
    return child;
}
