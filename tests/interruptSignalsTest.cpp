/*
 * Raises signals and breaks a pipe in forked children that have installed the capture signal
 * handling, then judges each child by its wait status.
 */
#include "process/interruptSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The handling is process-wide and for the whole process life, so each case runs in a fork
// of its own; the child's exit code is its answer.
int exitStatusOfChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    // _exit keeps the child from returning into the test runner and from flushing output buffers
    // copied from the parent. Only the low 8 bits arrive, enough for a signal number.
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(InterruptSignals, RecordTheFirstInterruptInsteadOfEndingTheProcess)
{
    struct Case
    {
        const char* why;
        std::vector<int> raised;
        int expected;
    };
    const Case cases[] = {
        {"nothing came", {}, 0},
        {"Ctrl-C", {SIGINT}, SIGINT},
        {"a polite kill", {SIGTERM}, SIGTERM},
        {"the first one stays", {SIGTERM, SIGINT}, SIGTERM},
        {"a second Ctrl-C does not end the process either", {SIGINT, SIGINT}, SIGINT},
    };
    for (const Case& testCase : cases) {
        const int status = exitStatusOfChild([&] {
            installCaptureSignalHandling();
            for (int signalNumber : testCase.raised)
                raise(signalNumber);
            return pendingInterrupt();
        });
        // False when a signal killed the child, which is how missing handling would show.
        ASSERT_TRUE(WIFEXITED(status)) << testCase.why;
        EXPECT_EQ(WEXITSTATUS(status), testCase.expected) << testCase.why;
    }
}

TEST(InterruptSignals, ABrokenPipeIsAFailedWriteNotADeath)
{
    const int status = exitStatusOfChild([] {
        installCaptureSignalHandling();
        int ends[2];
        if (pipe(ends) != 0)
            return 2;
        // With its only read end closed, the pipe makes the write raise SIGPIPE, which ends a
        // process by default.
        close(ends[0]);
        const char byte = 0;
        return write(ends[1], &byte, 1) == -1 && errno == EPIPE ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
