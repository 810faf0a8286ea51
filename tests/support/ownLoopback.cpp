/*
 * Moves the calling thread into a new network namespace with its loopback up, and back again at
 * destruction. The descriptor of the previous namespace is both the way back and the sign that the
 * move happened. Since unshare and setns act on one thread, the object has to be destroyed on the
 * thread that made it.
 */
#include "support/ownLoopback.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The calling thread's network namespace: its own, not the process's first thread's.
const char* const threadNetwork = "/proc/thread-self/ns/net";

std::string failed(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A new namespace's loopback is down, without even 127.0.0.1: up, it has the whole /8.
bool bringLoopbackUp(std::string& error)
{
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) {
        error = failed("no socket to bring the loopback up with");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    // The text is built before close, which may change errno.
    if (!up)
        error = failed("cannot bring the loopback up");
    close(control);
    return up;
}

} // namespace

OwnLoopback::OwnLoopback()
{
    // Opened before unshare, because afterwards the same path names the new namespace.
    previous = open(threadNetwork, O_RDONLY | O_CLOEXEC);
    if (previous < 0) {
        problem = failed(std::string("cannot open ") + threadNetwork);
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        problem = failed("cannot make a network namespace");
        close(previous);
        previous = -1;
        return;
    }
    struct stat own
    {
    };
    if (stat(threadNetwork, &own) != 0)
        problem = failed(std::string("cannot read ") + threadNetwork);
    // Device and inode together identify a namespace. After a failed stat both are zero, and
    // isCurrent takes inode 0 as no.
    device = own.st_dev;
    inode = own.st_ino;
    if (problem.empty())
        bringLoopbackUp(problem);
}

OwnLoopback::~OwnLoopback()
{
    if (previous < 0)
        return;
    setns(previous, CLONE_NEWNET);
    close(previous);
}

// Answers for the calling thread: one started before the move is still in the old namespace and
// gets false.
bool OwnLoopback::isCurrent() const
{
    struct stat current
    {
    };
    return previous >= 0 && inode != 0 && stat(threadNetwork, &current) == 0 &&
           current.st_dev == device && current.st_ino == inode;
}
