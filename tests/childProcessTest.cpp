/*
 * Runs real programs such as sh, cat and sleep through ChildProcess and checks from outside what
 * became of them: the exit status as text, the last stderr line, the entries under /proc and what
 * waitpid still finds. A test fills a ChildOptions, calls start, and reads lastErrorLine only
 * after wait has returned. Tests about processes outliving their parent first make the test
 * process a subreaper, then learn the stray process's pid through a pipe and collect it
 * themselves. The checks for ECHILD rely on the test process having no other children at that
 * moment, so a test must not leave one behind.
 */
#include "process/childProcess.h"

#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The shell is the direct child, so $$ in a script is the pid ChildProcess waits for, and a script
// can end itself with kill.
std::vector<std::string> shell(const std::string& script)
{
    return {"sh", "-c", script};
}

// Turns off stdin only; stdout is not piped unless a test asks for it, and stderr still arrives
// through lastErrorLine.
ChildOptions withoutPipes()
{
    ChildOptions options;
    options.pipeStdin = false;
    return options;
}

// While it lives, orphans of our descendants become our children, so a test can reap them and
// see how they ended instead of hoping they are gone.
class OrphanReaper
{
public:
    // The subreaper setting belongs to the whole process and is a plain switch, not a count: the
    // destructor turns it off even if another OrphanReaper is still alive, so two must not
    // overlap.
    OrphanReaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OrphanReaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;

    // Waits for an orphan to end; its wait status, or -1 if it is not ours.
    static int reap(pid_t pid)
    {
        // waitpid blocks until this pid ends. It fails at once for a process that is not our
        // child, so the orphan's own parent must be gone before this is called.
        int status = 0;
        return waitpid(pid, &status, 0) == pid ? status : -1;
    }
};

// The first line the child writes to stdout, waited for on a promise.
struct FirstOutputLine
{
    // The callback holds a pointer to this object, so declare it before the child it is attached
    // to: it is then destroyed after the child.
    std::promise<std::string> line;
    bool given = false;

    void attach(ChildOptions& options)
    {
        // Takes effect only if attach runs before the options are passed to start.
        options.pipeStdout = true;
        options.onStdoutLine = [this](const std::string& text) {
            // A promise takes one value; a second set_value would throw std::future_error, so
            // later lines are dropped.
            if (!given)
                line.set_value(text);
            given = true;
        };
    }
};

TEST(ChildProcess, ReportsHowItEndedAndItsLastErrorLine)
{
    struct Case
    {
        const char* why;
        std::string script;
        std::string expectedStatus;
        std::string expectedLine;
    };
    // In the first case the closing bare echo writes an empty line, which must not replace "  last
    // words  ", and the blanks around that are trimmed away. The silent cases expect an empty
    // string.
    const Case cases[] = {
        {"the last non-empty line, trimmed",
         "echo first >&2; echo '  last words  ' >&2; echo >&2; exit 3", "exit status 3",
         "last words"},
        {"a clean end", "exit 0", "exit status 0", ""},
        {"killed", "kill -KILL $$", "killed by signal 9 (Killed)", ""},
        {"terminated", "echo going >&2; kill -TERM $$", "killed by signal 15 (Terminated)",
         "going"},
        {"a last line without a line break", "printf 'no newline' >&2; exit 1", "exit status 1",
         "no newline"},
    };
    for (const Case& testCase : cases) {
        std::string error;
        std::optional<ChildProcess> child =
            ChildProcess::start(shell(testCase.script), withoutPipes(), error);
        ASSERT_TRUE(child) << error;
        EXPECT_EQ(describeExitStatus(child->wait()), testCase.expectedStatus) << testCase.why;
        EXPECT_EQ(child->lastErrorLine(), testCase.expectedLine) << testCase.why;
        EXPECT_TRUE(child->reaped());
    }
}

TEST(ChildProcess, AProgramThatCannotRunIsReportedByStartAndLeavesNoChild)
{
    ScratchDirectory scratch;
    const fs::path notExecutable = scratch.writeFile("notExecutable", "#!/bin/sh\n");
    // With no execute bit set at all, exec fails with EACCES even for root, so the case holds
    // whoever runs the tests.
    chmod(notExecutable.c_str(), 0644);
    struct Case
    {
        const char* why;
        std::vector<std::string> argv;
        std::vector<std::string> environment;
        std::string expectedError;
    };
    // The NUL case gives std::string a length of 3, as the literal alone would end at "a" and the
    // argument would be valid.
    const Case cases[] = {
        {"not on $PATH",
         {"kaleidor-no-such-program", "-v"},
         {},
         "cannot start kaleidor-no-such-program: No such file or directory"},
        {"not executable",
         {notExecutable.string()},
         {},
         "cannot start " + notExecutable.string() + ": Permission denied"},
        {"no program at all", {}, {}, "cannot start a program without a name"},
        {"an argument C cannot pass",
         {"echo", std::string("a\0b", 3)},
         {},
         "cannot start echo: an argument holds a NUL byte"},
        {"an environment entry without a value",
         {"true"},
         {"JUSTANAME"},
         "cannot start true: \"JUSTANAME\" is not NAME=value"},
    };
    for (const Case& testCase : cases) {
        ChildOptions options;
        options.extraEnvironment = testCase.environment;
        std::string error;
        EXPECT_FALSE(ChildProcess::start(testCase.argv, options, error)) << testCase.why;
        EXPECT_EQ(error, testCase.expectedError) << testCase.why;
        // Reaped already: nothing is left to wait for.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << testCase.why;
        // ECHILD says there is no child of any kind. One still running would have made waitpid
        // return 0, and an unreaped one its pid.
        EXPECT_EQ(errno, ECHILD) << testCase.why;
    }
}

TEST(ChildProcess, StreamsThatAreNotPipedAreDevNull)
{
    std::string error;
    // $$ still names the outer shell inside $(...), whose own stdout is the pipe of the
    // substitution; /proc/self there would show the wrong streams. The answer goes to stderr
    // because that is the stream the test can read.
    std::optional<ChildProcess> child = ChildProcess::start(
        shell("echo \"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1)\" >&2"), withoutPipes(),
        error);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(describeExitStatus(child->wait()), "exit status 0");
    EXPECT_EQ(child->lastErrorLine(), "/dev/null /dev/null");
    EXPECT_EQ(child->stdinFd(), -1);
}

TEST(ChildProcess, PipesStdinThroughAndHandsOnEachOutputLineInOrder)
{
    std::vector<std::string> lines;
    ChildOptions options;
    options.pipeStdout = true;
    options.onStdoutLine = [&](const std::string& line) { lines.push_back(line); };
    std::string error;
    std::optional<ChildProcess> child = ChildProcess::start({"cat"}, options, error);
    ASSERT_TRUE(child) << error;
    // Two line breaks but three lines expected: "last" has none and is handed on when the output
    // ends.
    const std::string input = "frames 1\nframes 2\nlast";
    ASSERT_EQ(write(child->stdinFd(), input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    // cat ends only at end of file, which it sees once the write end is closed.
    child->closeStdin();
    EXPECT_EQ(child->stdinFd(), -1);
    EXPECT_EQ(describeExitStatus(child->wait()), "exit status 0");
    EXPECT_EQ(lines, (std::vector<std::string>{"frames 1", "frames 2", "last"}));
}

// As a decoder's frames go into an encoder: the bytes as written, binary ones too, and the
// reader's end of file when the writer ends, though the parent held the pipe a while.
TEST(ChildProcess, HandsOneChildsOutputToAnothersInput)
{
    ScratchDirectory scratch;
    const fs::path received = scratch / "received";
    ChildOptions writing = withoutPipes();
    writing.pipeStdout = true;
    // Stdout is left for the test to take rather than being read as lines. takeStdout gives the
    // descriptor once and -1 afterwards.
    writing.handOffStdout = true;
    std::string error;
    std::optional<ChildProcess> writer = ChildProcess::start(
        shell("head -c 300000 /dev/zero | tr '\\0' '\\377'; printf end"), writing, error);
    ASSERT_TRUE(writer) << error;
    const int output = writer->takeStdout();
    ASSERT_GE(output, 0);
    EXPECT_EQ(writer->takeStdout(), -1);
    ChildOptions reading = withoutPipes();
    reading.stdinFrom = output;
    // The reader has to start before the writer is waited for: 300000 bytes are more than a pipe
    // holds by default (64 KiB), so the writer blocks until someone reads.
    std::optional<ChildProcess> reader =
        ChildProcess::start(shell("cat > '" + received.string() + "'"), reading, error);
    // The test closes its own copy of the read end; the reader has its own as stdin by now.
    close(output);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(describeExitStatus(writer->wait()), "exit status 0");
    EXPECT_EQ(describeExitStatus(reader->wait()), "exit status 0");
    std::ifstream in(received, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 300000 bytes turned from zero into 0xff, plus the 3 of "end".
    ASSERT_EQ(bytes.size(), 300003u);
    EXPECT_EQ(bytes.substr(0, 3), "\xff\xff\xff");
    EXPECT_EQ(bytes.substr(300000), "end");
    EXPECT_GE(reader->cpuSeconds(), 0.0);
}

TEST(ChildProcess, WaitClosesStdinSoAChildReadingToTheEndCanEnd)
{
    std::string error;
    // Default options pipe stdin, and the test never closes it. If wait did not, cat would go on
    // reading and the test would hang here.
    std::optional<ChildProcess> child = ChildProcess::start({"cat"}, ChildOptions{}, error);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(describeExitStatus(child->wait()), "exit status 0");
}

TEST(ChildProcess, AFloodOnStderrNeverStallsTheChild)
{
    std::string error;
    // 200000 lines of 14 bytes are 2.8 MB, far beyond a pipe's capacity, so the script can finish
    // only if stderr is read while it runs. The last line must still be the one kept.
    std::optional<ChildProcess> child = ChildProcess::start(
        shell("yes 'an error line' | head -n 200000 >&2; echo 'final word' >&2"), withoutPipes(),
        error);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(describeExitStatus(child->wait()), "exit status 0");
    EXPECT_EQ(child->lastErrorLine(), "final word");
}

// Reads one value from /proc/<pid>/status, where a line is the name, a colon, blanks and the
// value. The result is empty when the process is gone or has no such field, so call it before the
// child is reaped.
std::string statusField(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            const std::size_t value = line.find_first_not_of(" \t", field.size() + 1);
            return line.substr(value);
        }
    }
    return "";
}

TEST(ChildProcess, LeadsItsOwnProcessGroupWithNoSignalIgnoredOrBlocked)
{
    // The capture ignores SIGPIPE; an encoder inheriting that would not die on a broken pipe.
    struct sigaction ignore = {}, saved;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    // Ignored signals and the blocked mask both survive fork and exec, so unless start resets them
    // the child would begin with SIGPIPE ignored and SIGINT blocked.
    sigset_t blockInt, savedMask;
    sigemptyset(&blockInt);
    sigaddset(&blockInt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blockInt, &savedMask);

    std::string error;
    std::optional<ChildProcess> child = ChildProcess::start({"cat"}, ChildOptions{}, error);
    // Restored before the assertion, which would otherwise leave the test process with these
    // settings when it fails.
    sigaction(SIGPIPE, &saved, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ASSERT_TRUE(child) << error;

    EXPECT_EQ(getpgid(child->pid()), child->pid());
    EXPECT_NE(getpgid(child->pid()), getpgid(0));
    // The masks are hexadecimal with signal n at bit n-1: an inherited SIGPIPE (13) would show as
    // 0000000000001000, and SIGINT (2) in the blocked mask as 0000000000000002. cat is still
    // waiting on its open stdin, so its /proc entry is there to read.
    EXPECT_EQ(statusField(child->pid(), "SigIgn"), "0000000000000000");
    EXPECT_EQ(statusField(child->pid(), "SigBlk"), "0000000000000000");
    EXPECT_EQ(describeExitStatus(child->wait()), "exit status 0");
}

std::set<int> openDescriptors()
{
    std::set<int> descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        descriptors.insert(std::stoi(entry.path().filename().string()));
    // The listing's own descriptor is closed by now.
    std::erase_if(descriptors, [](int fd) { return fcntl(fd, F_GETFD) < 0; });
    return descriptors;
}

TEST(ChildProcess, EveryDescriptorItKeepsIsCloseOnExec)
{
    // Taken before start, so descriptors the test program already had open are not counted.
    const std::set<int> before = openDescriptors();
    ChildOptions options;
    options.pipeStdout = true;
    std::string error;
    std::optional<ChildProcess> child = ChildProcess::start({"cat"}, options, error);
    ASSERT_TRUE(child) << error;
    int newDescriptors = 0;
    for (int fd : openDescriptors()) {
        if (before.count(fd))
            continue;
        // Without the flag, a program started later would inherit these. A copy of this child's
        // stdin write end held elsewhere, for instance, would keep cat from ever seeing end of
        // file.
        const int flags = fcntl(fd, F_GETFD);
        ++newDescriptors;
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
    }
    // stdin, stdout, stderr and the drain thread's wake-up pipe.
    EXPECT_EQ(newDescriptors, 5);
    child->wait();
}

TEST(ChildProcess, KillEndsTheWholeProcessGroup)
{
    OrphanReaper reaper;
    FirstOutputLine background;
    ChildOptions options = withoutPipes();
    background.attach(options);
    std::string error;
    // The script prints the pid of its background sleep and then waits, so both processes are
    // alive in the group when the kill comes.
    std::optional<ChildProcess> child =
        ChildProcess::start(shell("sleep 1000 & echo $!; wait"), options, error);
    ASSERT_TRUE(child) << error;
    // Blocks until the pid has arrived, so the kill cannot come before the sleep exists.
    const pid_t sleeper = std::stoi(background.line.get_future().get());

    child->kill();
    EXPECT_EQ(describeExitStatus(child->wait()), "killed by signal 9 (Killed)");
    // Signal 9 as the cause shows that the kill reached the sleep too, and not just the shell
    // leading the group.
    EXPECT_EQ(describeExitStatus(OrphanReaper::reap(sleeper)), "killed by signal 9 (Killed)");
}

TEST(ChildProcess, WaitReturnsWhenTheChildEndsThoughItLeftSomethingHoldingItsPipes)
{
    struct Case
    {
        const char* why;
        std::string script;
    };
    // In both cases the sleep inherits the stdout pipe and keeps it open for 1000 seconds, so a
    // wait that held out for end of file would not return in time. setsid moves the second sleep
    // to a new process group, out of reach of a kill sent to the child's.
    const Case cases[] = {
        {"a leftover in its process group is killed", "sleep 1000 & echo $!"},
        {"a leftover in a session of its own escapes the kill, but not the wait",
         "setsid sleep 1000 & echo $!"},
    };
    for (const Case& testCase : cases) {
        OrphanReaper reaper;
        FirstOutputLine background;
        ChildOptions options = withoutPipes();
        background.attach(options);
        std::string error;
        std::optional<ChildProcess> child =
            ChildProcess::start(shell(testCase.script), options, error);
        ASSERT_TRUE(child) << error;
        EXPECT_EQ(describeExitStatus(child->wait()), "exit status 0") << testCase.why;
        const pid_t sleeper = std::stoi(background.line.get_future().get());
        // Ends the sleep that escaped. Where it is dead already this does no harm: until reaped
        // below, its pid cannot pass to another process.
        kill(sleeper, SIGKILL);
        EXPECT_EQ(describeExitStatus(OrphanReaper::reap(sleeper)), "killed by signal 9 (Killed)")
            << testCase.why;
    }
}

TEST(ChildProcess, DiesWhenItsParentDiesWithoutCleaningUp)
{
    OrphanReaper reaper;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // Three generations: the test, this forked process, and the sleep it starts. The middle one
    // dies, and the sleep must follow.
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        std::string error;
        std::optional<ChildProcess> child =
            ChildProcess::start({"sleep", "1000"}, withoutPipes(), error);
        // A failed start is reported as -1, which the check for a positive pid catches in the test
        // process.
        const pid_t pid = child ? child->pid() : -1;
        [[maybe_unused]] ssize_t written = write(report[1], &pid, sizeof pid);
        _exit(0); // no destructor runs: only the kernel can end the child now
    }
    // With our write end closed, the read below gets end of file if the forked process dies before
    // writing, instead of blocking for good.
    close(report[1]);
    pid_t orphan = -1;
    ASSERT_EQ(read(report[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
    close(report[0]);
    ASSERT_GT(orphan, 0);
    // The middle process goes first: only once it has died does the sleep become our child and can
    // be waited for.
    EXPECT_EQ(describeExitStatus(OrphanReaper::reap(parent)), "exit status 0");
    EXPECT_EQ(describeExitStatus(OrphanReaper::reap(orphan)), "killed by signal 9 (Killed)");
}

TEST(ChildProcess, GoingOutOfScopeKillsAndReapsARunningChild)
{
    // Declared outside the block, as the pid is needed after the child object is destroyed.
    pid_t pid = -1;
    {
        std::string error;
        std::optional<ChildProcess> child = ChildProcess::start({"cat"}, ChildOptions{}, error);
        ASSERT_TRUE(child) << error;
        pid = child->pid();
    }
    // cat would still be waiting for input, so only the destructor can have ended it. A child
    // killed but not reaped would return its pid here.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, AMovedChildIsStillWaitedForByItsNewOwner)
{
    std::string error;
    std::optional<ChildProcess> first =
        ChildProcess::start(shell("echo moved >&2; exit 4"), withoutPipes(), error);
    ASSERT_TRUE(first) << error;
    // The optional still holds the moved-from object, so the reset below runs its destructor while
    // the real child may still be running.
    ChildProcess second = std::move(*first);
    first.reset(); // the moved-from object neither kills nor waits
    EXPECT_EQ(describeExitStatus(second.wait()), "exit status 4");
    EXPECT_EQ(second.lastErrorLine(), "moved");
}

TEST(ChildProcess, ExtraEnvironmentAddsAndReplacesEntries)
{
    ChildOptions options = withoutPipes();
    options.extraEnvironment = {"KALEIDOR_ADDED=added", "HOME=/replaced"};
    std::string error;
    // Counting the HOME entries in env's listing checks that the old one was replaced: 1 is
    // expected, along with the new value.
    std::optional<ChildProcess> child = ChildProcess::start(
        shell("echo \"$KALEIDOR_ADDED $(env | grep -c '^HOME=') $HOME\" >&2"), options, error);
    ASSERT_TRUE(child) << error;
    child->wait();
    EXPECT_EQ(child->lastErrorLine(), "added 1 /replaced");
}

} // namespace
