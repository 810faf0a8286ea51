#include "scene/additiveRandom.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The browser and every C library but glibc draw the scene from this generator, the desktop on
// glibc from rand(): one wrong number would move a sprite on one platform only.
TEST(AdditiveRandom, DrawsWhatGlibcsRandDrawsFromItsDefaultState)
{
    EXPECT_EQ(AdditiveRandom::largest, RAND_MAX);
    std::srand(1); // the state rand() starts from when never seeded
    AdditiveRandom generator;
    constexpr long draws = 10'000'000; // seven times the 1,370,072 the three fields take
    for (long i = 0; i < draws; ++i)
        ASSERT_EQ(generator.next(), std::rand()) << "draw " << i;
}
