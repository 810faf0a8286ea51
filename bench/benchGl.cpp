#include "benchGl.h"

#include <SFML/Window/Context.hpp>

BenchGl benchGl;

void loadBenchGl()
{
#define KALEIDOR_BENCH_GL_RESOLVE(name, type)                                                      \
    benchGl.name = reinterpret_cast<type>(sf::Context::getFunction(#name));
    KALEIDOR_BENCH_GL_FUNCTIONS(KALEIDOR_BENCH_GL_RESOLVE)
#undef KALEIDOR_BENCH_GL_RESOLVE
}
