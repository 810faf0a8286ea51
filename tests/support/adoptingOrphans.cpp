/*
 * Makes this process inherit orphaned descendants through Linux's child-subreaper flag, then picks
 * the capture's processes out of its direct children by name. The children are listed afresh on
 * each call and nothing is remembered, so a reaped process drops out of later answers.
 */
#include "support/adoptingOrphans.h"

#include "support/programRun.h"

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

bool ofTheCapture(const ProcessEntry& process)
{
    return process.name == "kaleidor" || process.name == "ffmpeg";
}

AdoptingOrphans::AdoptingOrphans()
{
    adopting = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

AdoptingOrphans::~AdoptingOrphans()
{
    for (const ProcessEntry& left : childrenOf(getpid()))
        if (ofTheCapture(left)) {
            kill(left.pid, SIGKILL);
            // A killed child stays a zombie until its parent waits for it.
            waitpid(left.pid, nullptr, 0);
        }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::vector<std::string> AdoptingOrphans::adopted() const
{
    std::vector<std::string> found;
    for (const ProcessEntry& child : childrenOf(getpid()))
        if (ofTheCapture(child))
            found.push_back(child.name + " " + std::to_string(child.pid) + " in state " +
                            child.state);
    return found;
}

bool AdoptingOrphans::reapAdopted(double timeoutSeconds) const
{
    // An orphan's own children come here as it ends, so each round may find new ones.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        bool found = false;
        for (const ProcessEntry& child : childrenOf(getpid())) {
            if (!ofTheCapture(child))
                continue;
            found = true;
            // One deadline covers all rounds: of 5 seconds, a first child that takes 3 leaves 2
            // for the rest.
            const double left =
                std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !waitForProcessEnd(child.pid, left))
                return false;
            waitpid(child.pid, nullptr, 0);
        }
        if (!found)
            return true;
    }
}
