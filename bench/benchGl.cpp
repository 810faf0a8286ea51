/*
 * Resolves each listed GL function by name through the caller's lookup.
 */
#include "benchGl.h"

BenchGl benchGl;

void loadBenchGl(GlFunctionLookup lookup)
{
#define KALEIDOR_BENCH_GL_RESOLVE(name, type) benchGl.name = reinterpret_cast<type>(lookup(#name));
    KALEIDOR_BENCH_GL_FUNCTIONS(KALEIDOR_BENCH_GL_RESOLVE)
#undef KALEIDOR_BENCH_GL_RESOLVE
}
