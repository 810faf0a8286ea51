/*
 * Swaps both tables of GL function pointers for generated do-nothing functions while a NoopGl
 * lives.
 */
#include "noopGl.h"

namespace {

template <typename Pointer> struct Noop;
template <typename Result, typename... Args> struct Noop<Result (*)(Args...)>
{
    // Result() is zero for numbers, null for pointers and valid for void.
    static Result call(Args...) { return Result(); }
};

} // namespace

// Both tables are saved before the body overwrites them.
NoopGl::NoopGl() : savedEntryPoints(glEntryPoints), savedBenchGl(benchGl)
{
#define KALEIDOR_NOOP_ENTRY(name, type) glEntryPoints.name = &Noop<type>::call;
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_NOOP_ENTRY)
#undef KALEIDOR_NOOP_ENTRY
#define KALEIDOR_NOOP_BENCH_ENTRY(name, type) benchGl.name = &Noop<type>::call;
    KALEIDOR_BENCH_GL_FUNCTIONS(KALEIDOR_NOOP_BENCH_ENTRY)
#undef KALEIDOR_NOOP_BENCH_ENTRY
}

NoopGl::~NoopGl()
{
    glEntryPoints = savedEntryPoints;
    benchGl = savedBenchGl;
}
