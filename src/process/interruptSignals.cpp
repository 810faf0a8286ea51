#include "process/interruptSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written only by the handler below, read by pendingInterrupt().
volatile std::sig_atomic_t interruptSignal = 0;

// A pipe the handler writes a byte into, so a loop waiting in poll wakes up at once.
int wakePipe[2] = {-1, -1};

void recordInterrupt(int signalNumber)
{
    // Both signals are blocked while either handler runs, so the first one stays.
    if (interruptSignal == 0)
        interruptSignal = signalNumber;
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
    }
}

} // namespace

void installCaptureSignalHandling()
{
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction record = {};
    record.sa_handler = recordInterrupt;
    sigemptyset(&record.sa_mask);
    sigaddset(&record.sa_mask, SIGINT);
    sigaddset(&record.sa_mask, SIGTERM);
    record.sa_flags = SA_RESTART;
    sigaction(SIGINT, &record, nullptr);
    sigaction(SIGTERM, &record, nullptr);
}

int pendingInterrupt()
{
    return interruptSignal;
}

int interruptWakeFd()
{
    return wakePipe[0];
}
