#include "process/adoptedOrphans.h"

#include "process/processTable.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

void adoptOrphanedDescendants()
{
    // Not essential: without it the orphans still end, only their zombies wait for init.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void endAdoptedOrphans()
{
    // An orphan's own children come to this process as it dies, so they are found in the next
    // round; the rounds end when one finds no child to reap.
    bool reapedOne = true;
    while (reapedOne) {
        reapedOne = false;
        const std::vector<ProcessEntry> children = childrenOf(getpid());
        // A child's number is not handed out again before it is reaped: the signal cannot
        // reach anyone else.
        for (const ProcessEntry& child : children)
            kill(child.pid, SIGKILL);
        for (const ProcessEntry& child : children) {
            int status;
            pid_t reaped;
            while ((reaped = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
            }
            reapedOne = reapedOne || reaped == child.pid;
        }
    }
}
