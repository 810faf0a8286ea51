#pragma once

// Points every GL entry, the system's and the benchmark's, at a function that does nothing and
// returns zero, so the CPU time of our own code can be timed without the driver. The previous
// tables come back when the object goes.
#include "benchGl.h"
#include "render/glEntryPoints.h"

class NoopGl
{
public:
    NoopGl();
    ~NoopGl();
    NoopGl(const NoopGl&) = delete;
    NoopGl& operator=(const NoopGl&) = delete;

private:
    GlEntryPoints savedEntryPoints;
    BenchGl savedBenchGl;
};
