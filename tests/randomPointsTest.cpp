/*
 * Feeds scripted integers to the random point and Gaussian functions, so that each result can be
 * worked out by hand and each rejected attempt shows in the number of draws used. A table case
 * gives the draws and the expected value; the test wraps them in a source with a small largest
 * value, which puts the coordinates on a coarse grid, and then compares both the result and the
 * count. The last test ties the real source to the C library's generator.
 */
#include "scene/randomPoints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// Hands out the given integers in order and counts how many were taken.
struct ScriptedDraws
{
    std::vector<int> draws;
    std::size_t taken = 0;

    // The returned source holds a pointer to this object, so the object must stay alive and in
    // place while the source is used.
    RandomSource source(int largest)
    {
        return {[this] {
                    // Thrown, not returned: a rejection loop would never end on made-up draws.
                    if (taken == draws.size())
                        throw std::out_of_range("drew more than the scripted draws");
                    return draws[taken++];
                },
                largest};
    }
};

struct BallCase
{
    const char* why;
    std::vector<int> draws; // of 0..510, so a coordinate is the draw minus 255
    glm::vec3 expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its label instead
// of dumping its bytes.
void PrintTo(const BallCase& ballCase, std::ostream* out)
{
    *out << ballCase.why;
}

class BallPointTest : public ::testing::TestWithParam<BallCase>
{
};

// With radius 255 and draws up to 510, the steps are whole numbers, so exact comparison works.
// Draws 265, 275, 285 give z = 10, y = 20, x = 30.
TEST_P(BallPointTest, TakesZThenYThenXAndRedrawsAllThreeWhenOutside)
{
    ScriptedDraws script{GetParam().draws};
    const glm::vec3 point = ballPoint(255.0f, script.source(510));
    EXPECT_EQ(point.x, GetParam().expected.x);
    EXPECT_EQ(point.y, GetParam().expected.y);
    EXPECT_EQ(point.z, GetParam().expected.z);
    // Catches too few draws; one too many has already thrown in the source.
    EXPECT_EQ(script.taken, script.draws.size()) << "every scripted draw is used, no more";
}

// The boundary cases differ by one step: 85² + 170² + 170² = 65025 = 255² is accepted, while 255²
// + 1² + 0² = 65026 is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, BallPointTest,
    ::testing::Values(
        BallCase{"the first draw goes to z, the third to x", {265, 275, 285}, {30, 20, 10}},
        BallCase{"a draw of 0 gives -255", {0, 255, 255}, {0, 0, -255}},
        BallCase{"the largest draw gives +255", {255, 255, 510}, {255, 0, 0}},
        BallCase{"length exactly 255, (85, 170, 170), lies in the closed ball",
                 {340, 425, 425},
                 {170, 170, 85}},
        BallCase{"length 255.002 is outside: all three are drawn again",
                 {510, 256, 255, 340, 425, 425},
                 {170, 170, 85}},
        BallCase{"a cube corner is outside, then the centre is inside",
                 {510, 510, 510, 255, 255, 255},
                 {0, 0, 0}}));

struct GaussCase
{
    const char* why;
    float mean;
    float deviation;
    std::vector<int> draws; // of 0..4, so a polar coordinate is draw / 2 - 1
    float expected;
};

void PrintTo(const GaussCase& gaussCase, std::ostream* out)
{
    *out << gaussCase.why;
}

class GaussianValueTest : public ::testing::TestWithParam<GaussCase>
{
};

// Draws 3 and 1 become the pair (0.5, -0.5), so w = 0.25 + 0.25 = 0.5. With mean 5 and deviation 2
// the value is -0.5 * 4 * 1.6651 + 5, about 1.67.
TEST_P(GaussianValueTest, AcceptsPairsInsideTheUnitCircle)
{
    ScriptedDraws script{GetParam().draws};
    const float value = gaussianValue(GetParam().mean, GetParam().deviation, script.source(4));
    EXPECT_NEAR(value, GetParam().expected, 1e-4f);
    // Only the cases with w = 1 expect zero. There ln 1 = 0 cancels the factor without rounding,
    // so the tolerance above would be too lenient.
    if (GetParam().expected == 0.0f) {
        EXPECT_EQ(value, 0.0f) << "exactly, not nearly";
    }
    EXPECT_EQ(script.taken, script.draws.size()) << "every scripted draw is used, no more";
}

// sqrt(-2 ln 0.5 / 0.5): the polar factor of the pair (0.5, -0.5).
const float halfPairFactor = 1.6651092f;

// In the case (0, -1) the second number is not zero, so the zero result must come from the
// logarithm. For w = 0 the factor would be infinite, and infinity times the zero coordinate is
// NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, GaussianValueTest,
    ::testing::Values(GaussCase{"w exactly 1 from (1, 0) gives exactly 0", 0, 10, {4, 2}, 0.0f},
                      GaussCase{"w exactly 1 from (0, -1) gives exactly 0", 0, 10, {2, 0}, 0.0f},
                      GaussCase{"the value carries the second number of the pair",
                                0,
                                10,
                                {3, 1},
                                -0.5f * 100 * halfPairFactor},
                      GaussCase{"and its sign", 0, 10, {1, 3}, 0.5f * 100 * halfPairFactor},
                      GaussCase{"the deviation enters squared, then the mean is added",
                                5,
                                2,
                                {3, 1},
                                -0.5f * 4 * halfPairFactor + 5},
                      GaussCase{"w above 1 discards both numbers of the pair",
                                0,
                                10,
                                {4, 4, 3, 1},
                                -0.5f * 100 * halfPairFactor},
                      GaussCase{"w of 0 would make the value NaN, so that pair is drawn again too",
                                0,
                                10,
                                {2, 2, 3, 1},
                                -0.5f * 100 * halfPairFactor}));

TEST(CLibraryRandom, DividesEachOutputByTheGeneratorsOwnLargest)
{
    const RandomSource source = cLibraryRandom();
    EXPECT_EQ(source.largest, RAND_MAX);
    // Seeding twice with the same value replays the sequence, so the draw inside unitDraw equals
    // first. Another call to rand between the second seeding and that draw would break the match.
    std::srand(1);
    const int first = std::rand();
    std::srand(1);
    EXPECT_EQ(unitDraw(source), first / static_cast<double>(RAND_MAX));
}

} // namespace
