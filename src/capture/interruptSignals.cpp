#include "capture/interruptSignals.h"

#include <csignal>

namespace {

// Written only by the handler below, read by pendingInterrupt().
volatile std::sig_atomic_t interruptSignal = 0;

void recordInterrupt(int signalNumber)
{
    // Both signals are blocked while either handler runs, so the first one stays.
    if (interruptSignal == 0)
        interruptSignal = signalNumber;
}

} // namespace

void installCaptureSignalHandling()
{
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
