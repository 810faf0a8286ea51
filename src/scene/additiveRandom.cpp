#include "scene/additiveRandom.h"

AdditiveRandom::AdditiveRandom()
{
    words[0] = 1;
    for (std::size_t i = 1; i < 31; ++i)
        words[i] = static_cast<std::uint32_t>(16807 * std::uint64_t{words[i - 1]} % 2147483647);
    for (std::size_t i = 31; i < 34; ++i)
        words[i] = words[i - 31];
    for (int i = 0; i < 310; ++i)
        step();
}

std::uint32_t AdditiveRandom::step()
{
    // With 34 words kept, the one 31 back sits 3 after the oldest and the one 3 back 31 after it;
    // the new word takes the oldest's place.
    const std::uint32_t sum = words[(oldest + 3) % 34] + words[(oldest + 31) % 34];
    words[oldest] = sum;
    oldest = (oldest + 1) % 34;
    return sum;
}

int AdditiveRandom::next()
{
    return static_cast<int>(step() >> 1);
}
