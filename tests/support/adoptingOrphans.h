#pragma once

// What a capture leaves when it is stopped, caught by the test instead of init.
#include "process/processTable.h"

#include <string>
#include <vector>

// Whether a process is one of a capture's: the program itself (a worker) or an encoder.
bool ofTheCapture(const ProcessEntry& process);

// While it lives, what a capture leaves comes to this process, not to init, which might reap
// it before the test looks; when it goes, it ends whatever came, so that it does not outlive
// the test.
class AdoptingOrphans
{
public:
    AdoptingOrphans();
    ~AdoptingOrphans();
    AdoptingOrphans(const AdoptingOrphans&) = delete;
    AdoptingOrphans& operator=(const AdoptingOrphans&) = delete;

    bool adopting = false;

    // The capture's processes that came here: workers and encoders, running or zombies.
    std::vector<std::string> adopted() const;

    // Waits, for at most `timeoutSeconds`, until each of the capture's processes that came here
    // has ended, and reaps it; false when one still runs then.
    bool reapAdopted(double timeoutSeconds) const;
};
