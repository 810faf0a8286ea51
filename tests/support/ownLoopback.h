#pragma once
// A network of a test's own: a new network namespace with only its loopback up, so the whole of
// 127.0.0.0/8, every port free, and a firewall that nothing else on the machine sees. The thread
// that makes it, and every process and thread that thread starts while the object lives, use
// it; the thread is back in its old network when the object goes, and the kernel frees the
// namespace, with its rules, once the last of those processes has ended. Needs root.
#include <string>
#include <sys/types.h>

class OwnLoopback
{
public:
    OwnLoopback();
    ~OwnLoopback();
    OwnLoopback(const OwnLoopback&) = delete;
    OwnLoopback& operator=(const OwnLoopback&) = delete;

    // Whether the thread entered it; otherwise why not.
    bool entered() const { return problem.empty(); }
    const std::string& whyNotEntered() const { return problem; }

    // Whether the calling thread uses this network now, so that what it starts does too.
    bool isCurrent() const;

private:
    int previous = -1; // the thread's network before, to go back to
    dev_t device = 0;  // this network's namespace, as the kernel names it
    ino_t inode = 0;
    std::string problem;
};
