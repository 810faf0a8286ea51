#pragma once

#include <atomic>
#include <sys/types.h>
#include <thread>

// The peak of the resident memory summed over a process and all its descendants, sampled from
// /proc every 100 ms on a thread of its own while the object lives. Each page shared by several
// of them (the libraries, llvmpipe's code) is split among them (Pss), so it counts once in all.
// The same samples count the root's children that are the program's workers, alive.
class ProcessTreeMemory
{
public:
    explicit ProcessTreeMemory(pid_t root);
    ~ProcessTreeMemory();
    ProcessTreeMemory(const ProcessTreeMemory&) = delete;
    ProcessTreeMemory& operator=(const ProcessTreeMemory&) = delete;

    // Stops sampling; the peak in bytes.
    double stop();
    // The mean number of workers (children named kaleidor, not yet ended) over the samples.
    double meanWorkers() const;

private:
    void sample();

    pid_t root;
    std::atomic<bool> running{true};
    std::atomic<double> peak{0};
    std::atomic<long> workerSamples{0};
    std::atomic<long> samples{0};
    std::thread sampler;
};
