/*
 * Checks the instance buffers in three ways: read back from a real GL, filled from scripted draws,
 * and recorded as a list of GL calls. The read-back tests share one build, which builtFields makes
 * on first use after seeding rand with 1 and keeps as a copy in main memory. The buffer names are
 * globals that a new build overwrites, so reading a buffer by name gives the latest build, while
 * the copy stays as it was.
 */
#include "scene/instanceFields.h"

#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "support/glCallRecorder.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads from the start of the buffer and leaves no array buffer bound. The buffer must hold at
// least count floats: a larger range is a GL error that copies nothing, and the result would stay
// all zeros.
std::vector<float> readFloats(GLuint buffer, std::size_t count)
{
    std::vector<float> floats(count);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    testGl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, count * sizeof(float), floats.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return floats;
}

std::vector<glm::mat4> readTransforms(GLuint buffer, int count)
{
    const std::vector<float> floats = readFloats(buffer, 16 * count);
    std::vector<glm::mat4> transforms(count);
    // Relies on glm::mat4 being 16 packed floats, column after column, the same layout as the
    // buffer has.
    std::memcpy(transforms.data(), floats.data(), floats.size() * sizeof(float));
    return transforms;
}

glm::vec3 position(const glm::mat4& transform)
{
    // Column 3 of a column-major matrix holds the translation; its w is dropped here, and
    // isPureTranslation checks it.
    return glm::vec3(transform[3]);
}

// What one build left in the GL, read back once per test process.
struct BuiltFields
{
    std::vector<float> quad;
    std::vector<glm::mat4> sphere;
    std::vector<glm::mat4> gauss;
    std::vector<glm::mat4> cube;
    glm::mat4 credits;
};

// Takes the buffer names from the globals, so buildInstanceFields must have run before, in the GL
// context that is current now. The quad's 24 floats are six vertices of x, y, u, v.
BuiltFields readBuiltFields()
{
    return {readFloats(spriteQuad, 24), readTransforms(sphereField, fieldSize),
            readTransforms(gaussField, fieldSize), readTransforms(cubeField, fieldSize),
            readTransforms(creditsTransform, 1)[0]};
}

// Built from the generator's default state, whatever ran before in this process.
const BuiltFields& builtFields()
{
    // Runs on the first call only, which therefore needs a current GL context. The C standard
    // makes srand(1) equal to a generator that was never seeded, so the order of the tests does
    // not change the result.
    static const BuiltFields fields = [] {
        std::srand(1);
        buildInstanceFields();
        return readBuiltFields();
    }();
    return fields;
}

::testing::AssertionResult isPureTranslation(const glm::mat4& transform)
{
    const float* floats = glm::value_ptr(transform);
    for (int f = 0; f < 16; ++f) {
        // Floats 12 to 14 are x, y and z of the fourth column, the one part that may differ
        // between elements.
        if (f >= 12 && f <= 14)
            continue;
        // The diagonal of a 4 by 4 matrix sits at floats 0, 5, 10 and 15, the multiples of 5.
        const float expected = (f % 5 == 0) ? 1.0f : 0.0f;
        if (floats[f] != expected)
            return ::testing::AssertionFailure() << "float " << f << " is " << floats[f];
    }
    return ::testing::AssertionSuccess();
}

using InstanceFieldsTest = GlTest;

TEST_F(InstanceFieldsTest, BuffersHaveTheirSizesAndStaticUsage)
{
    // Called for its effect: the table below copies the buffer names, which have to exist by then.
    builtFields();
    struct Case
    {
        const char* name;
        GLuint buffer;
        GLint bytes;
    };
    // The quad is 6 vertices of 4 floats, 96 bytes; a field is 100,000 matrices of 64 bytes,
    // 6,400,000; the credits have one matrix.
    const Case cases[] = {{"spriteQuad", spriteQuad, 96},
                          {"sphereField", sphereField, 6400000},
                          {"gaussField", gaussField, 6400000},
                          {"cubeField", cubeField, 6400000},
                          {"creditsTransform", creditsTransform, 64}};
    for (const Case& c : cases) {
        // A name becomes a buffer object only once it has been bound, so this fails for a name
        // that was generated but not used.
        ASSERT_TRUE(testGl.glIsBuffer(c.buffer)) << c.name;
        glBindBuffer(GL_ARRAY_BUFFER, c.buffer);
        GLint size = 0;
        GLint usage = 0;
        testGl.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        testGl.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(size, c.bytes) << c.name;
        EXPECT_EQ(usage, GL_STATIC_DRAW) << c.name;
    }
}

TEST_F(InstanceFieldsTest, LeavesNoProgramCurrentAndNoArrayBufferBound)
{
    GLuint stray = 0;
    glGenBuffers(1, &stray);
    // With a buffer bound beforehand, a binding of 0 afterwards shows that the build unbinds, not
    // merely that nothing was bound.
    glBindBuffer(GL_ARRAY_BUFFER, stray);
    buildInstanceFields();
    // Starts at -1 so that a query that writes nothing cannot pass for 0.
    GLint bound = -1;
    GLint program = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(InstanceFieldsTest, SpriteQuadIsTheUnitSquareAsTwoTriangles)
{
    // x, y, u, v; u = x and v = 1 - y, so the image stands upright on the quad.
    const std::vector<float> expected = {0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1,
                                         0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1};
    EXPECT_EQ(builtFields().quad, expected);
}

TEST_F(InstanceFieldsTest, EveryFieldElementIsAPureTranslation)
{
    const BuiltFields& fields = builtFields();
    for (int i = 0; i < fieldSize; ++i) {
        ASSERT_TRUE(isPureTranslation(fields.sphere[i])) << "sphereField element " << i;
        ASSERT_TRUE(isPureTranslation(fields.gauss[i])) << "gaussField element " << i;
        // The identities at the end of the cube field pass too, as translations by zero.
        ASSERT_TRUE(isPureTranslation(fields.cube[i])) << "cubeField element " << i;
    }
}

TEST_F(InstanceFieldsTest, SphereFieldLiesInTheClosedBallOfRadius255)
{
    for (const glm::mat4& transform : builtFields().sphere) {
        const glm::vec3 p = position(transform);
        ASSERT_LE(glm::length(p), 255.0f) << p.x << ", " << p.y << ", " << p.z;
    }
}

TEST_F(InstanceFieldsTest, SphereFieldFillsTheBallUniformly)
{
    // The fraction within radius r of a uniform ball is (r / 255)^3; each octant holds 1/8.
    // The tolerances are about ten standard errors for 100,000 points.
    const BuiltFields& fields = builtFields();
    for (double fraction : {0.125, 0.5, 0.729}) {
        // The cube root turns a share of the volume into a radius: 0.125 gives 127.5 and 0.729
        // gives 229.5.
        const float radius = static_cast<float>(255.0 * std::cbrt(fraction));
        int inside = 0;
        for (const glm::mat4& transform : fields.sphere)
            inside += glm::length(position(transform)) <= radius;
        EXPECT_NEAR(inside / double(fieldSize), fraction, 0.015) << "within radius " << radius;
    }
    int octants[8] = {};
    for (const glm::mat4& transform : fields.sphere) {
        const glm::vec3 p = position(transform);
        // Each negative coordinate sets one bit: (-1, 2, -3) counts in octant 1 + 4 = 5. A
        // coordinate of 0 counts as positive.
        ++octants[(p.x < 0) + 2 * (p.y < 0) + 4 * (p.z < 0)];
    }
    for (int octant = 0; octant < 8; ++octant)
        EXPECT_NEAR(octants[octant] / double(fieldSize), 0.125, 0.01) << "octant " << octant;
}

TEST_F(InstanceFieldsTest, GaussFieldHasMeanZeroAndDeviation100OnEachAxis)
{
    // Standard errors for 100,000 values: 0.32 for the mean, 0.22 for the deviation.
    const BuiltFields& fields = builtFields();
    for (int axis = 0; axis < 3; ++axis) {
        double sum = 0;
        double squares = 0;
        for (const glm::mat4& transform : fields.gauss) {
            const double value = transform[3][axis];
            sum += value;
            squares += value * value;
        }
        const double mean = sum / fieldSize;
        // The deviation is the root of the mean square minus the squared mean. The sums are
        // doubles, so 100,000 additions lose no precision that matters here.
        const double deviation = std::sqrt(squares / fieldSize - mean * mean);
        EXPECT_NEAR(mean, 0.0, 4.0) << "axis " << axis;
        EXPECT_NEAR(deviation, 100.0, 4.0) << "axis " << axis;
    }
}

// Where pass k puts its two draws a, b on each face, as offsets into the position.
struct FacePlacement
{
    const char* face;
    glm::vec3 fixed; // the face coordinate, other components 0
    glm::vec3 fromA; // 1 where a goes
    glm::vec3 fromB; // 1 where b goes
};

// Row e describes element 6k + e, so the order of the rows is part of what is tested. With a = 10
// and b = 20, row 0 gives (20, 10, 64), row 2 gives (64, 20, 10) and row 4 gives (20, 64, 10).
const FacePlacement facePlacements[6] = {
    {"z = +64", {0, 0, 64}, {0, 1, 0}, {1, 0, 0}}, {"z = -64", {0, 0, -64}, {0, 1, 0}, {1, 0, 0}},
    {"x = +64", {64, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {"x = -64", {-64, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {"y = +64", {0, 64, 0}, {0, 0, 1}, {1, 0, 0}}, {"y = -64", {0, -64, 0}, {0, 0, 1}, {1, 0, 0}},
};

::testing::AssertionResult isCubePass(const std::vector<glm::mat4>& cube, int k, float a, float b)
{
    for (int e = 0; e < 6; ++e) {
        const FacePlacement& placement = facePlacements[e];
        const glm::vec3 expected = placement.fixed + a * placement.fromA + b * placement.fromB;
        const glm::vec3 actual = position(cube[6 * k + e]);
        // Exact comparison holds because the expected value only multiplies a and b by 0 or 1 and
        // adds zeros to them.
        if (actual != expected)
            return ::testing::AssertionFailure()
                   << "element " << e << " on " << placement.face << " is (" << actual.x << ", "
                   << actual.y << ", " << actual.z << "), not (" << expected.x << ", " << expected.y
                   << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

// Six elements a pass do not divide 100,000: 16,666 passes fill 99,996 elements and leave four.
void expectLastFourIdentities(const std::vector<glm::mat4>& cube)
{
    for (int i = 6 * cubePasses; i < fieldSize; ++i)
        EXPECT_EQ(cube[i], glm::mat4(1.0f)) << "element " << i;
}

TEST_F(InstanceFieldsTest, CubeFieldPutsEachPassOnAllSixFacesThenFourIdentities)
{
    const std::vector<glm::mat4>& cube = builtFields().cube;
    for (int k = 0; k < cubePasses; ++k) {
        // Element 6k + 0 carries b as x and a as y.
        const float a = cube[6 * k][3].y;
        const float b = cube[6 * k][3].x;
        ASSERT_GE(a, -64.0f);
        ASSERT_LE(a, 64.0f);
        ASSERT_GE(b, -64.0f);
        ASSERT_LE(b, 64.0f);
        ASSERT_TRUE(isCubePass(cube, k, a, b)) << "pass " << k;
    }
    expectLastFourIdentities(cube);
}

TEST(CubeFieldDraws, PlaceFirstAThenBOfEachPassAndReachBothEdges)
{
    // Draws of 0..4: 0 and 4 put a coordinate on the cube's edges, 1 and 3 halfway.
    const std::vector<int> cycle = {0, 4, 4, 0, 1, 3};
    std::size_t taken = 0;
    // The lambda counts each draw in taken; 4 is the largest value it returns, which the fill
    // scales to the full edge.
    const RandomSource scripted{[&] { return cycle[taken++ % cycle.size()]; }, 4};
    std::vector<glm::mat4> cube(fieldSize, glm::mat4(1.0f));
    fillCubeField(cube, scripted);

    // Two draws a pass and none for the four elements left over.
    EXPECT_EQ(taken, 2u * cubePasses);
    // A draw d lands at -64 + 128 * d / 4. The six scripted draws cover three passes, (0, 4), (4,
    // 0) and (1, 3), so the expected pairs repeat with k % 3.
    const float drawn[3][2] = {{-64, 64}, {64, -64}, {-32, 32}};
    for (int k = 0; k < cubePasses; ++k)
        ASSERT_TRUE(isCubePass(cube, k, drawn[k % 3][0], drawn[k % 3][1])) << "pass " << k;
    expectLastFourIdentities(cube);
}

TEST(SphereAndGaussDraws, TakeTheBallPointThenGaussianZYXForEachIndex)
{
    // Draws of 0..4. Ball: 3, 2, 1 is z = 127.5, y = 0, x = -127.5. Gaussian pairs: (3, 1)
    // is -83.26, (1, 3) is +83.26, (4, 2) is exactly 0.
    const std::vector<int> cycle = {3, 2, 1, 3, 1, 1, 3, 4, 2};
    std::size_t taken = 0;
    const RandomSource scripted{[&] { return cycle[taken++ % cycle.size()]; }, 4};
    std::vector<glm::mat4> sphere(fieldSize, glm::mat4(1.0f));
    std::vector<glm::mat4> gauss(fieldSize, glm::mat4(1.0f));
    fillSphereAndGaussFields(sphere, gauss, scripted);

    // Nine draws an index, three for the ball and three pairs for the Gaussians, use up the cycle
    // exactly. Each index thus starts at its beginning and gets the same two positions.
    EXPECT_EQ(taken, cycle.size() * fieldSize);
    for (int i = 0; i < fieldSize; ++i) {
        ASSERT_EQ(position(sphere[i]), glm::vec3(-127.5f, 0.0f, 127.5f)) << "index " << i;
        const glm::vec3 g = position(gauss[i]);
        ASSERT_EQ(g.x, 0.0f) << "index " << i;
        // The value is 100 * 0.5 * sqrt(-2 ln(0.5) / 0.5), the polar method's result for a pair
        // scaled to 0.5 and -0.5, whose squares add up to 0.5.
        ASSERT_NEAR(g.y, 83.2555f, 1e-3f) << "index " << i;
        ASSERT_NEAR(g.z, -83.2555f, 1e-3f) << "index " << i;
    }
}

TEST_F(InstanceFieldsTest, TheDemoDrawsSphereAndGaussTogetherThenTheCubeFromRand)
{
    // Must come before the srand below: a first call would build here, and so seed and advance the
    // generator itself.
    const BuiltFields& fields = builtFields();
    std::vector<glm::mat4> sphere(fieldSize, glm::mat4(1.0f));
    std::vector<glm::mat4> gauss(fieldSize, glm::mat4(1.0f));
    std::vector<glm::mat4> cube(fieldSize, glm::mat4(1.0f));
    std::srand(1);
    fillSphereAndGaussFields(sphere, gauss, cLibraryRandom());
    // Goes on in the same rand sequence without a new seed, so filling the cube first would change
    // all three fields.
    fillCubeField(cube, cLibraryRandom());
    EXPECT_TRUE(fields.sphere == sphere);
    EXPECT_TRUE(fields.gauss == gauss);
    EXPECT_TRUE(fields.cube == cube);
}

TEST_F(InstanceFieldsTest, TwoBuildsFromTheDefaultGeneratorStateAreIdentical)
{
    // Taken before the second build is seeded, because a first call draws from the generator too.
    const BuiltFields& first = builtFields();
    std::srand(1);
    buildInstanceFields();
    const BuiltFields second = readBuiltFields();
    EXPECT_EQ(second.quad, first.quad);
    // Compares bits, so even 0 and -0 would differ. The size is that of the whole vector, 100,000
    // matrices of 64 bytes.
    EXPECT_EQ(std::memcmp(second.sphere.data(), first.sphere.data(), 6400000), 0);
    EXPECT_EQ(std::memcmp(second.gauss.data(), first.gauss.data(), 6400000), 0);
    EXPECT_EQ(std::memcmp(second.cube.data(), first.cube.data(), 6400000), 0);
    EXPECT_EQ(std::memcmp(&second.credits, &first.credits, 64), 0);
}

TEST_F(InstanceFieldsTest, CreditsTransformTurnsTheQuadAboutItsCornerThenMovesIt)
{
    const glm::mat4& credits = builtFields().credits;
    // The rotation leaves the origin in place, so the quad's corner there lands exactly on this
    // translation.
    EXPECT_EQ(credits[3], glm::vec4(-0.5f, -0.5f, -2.0f, 1.0f));
    // Rotation by -20 degrees about n = (1, 1, 0) / sqrt(2): c I + s [n]x + (1 - c) n n^T.
    const double angle = -20.0 * M_PI / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double n[3] = {M_SQRT1_2, M_SQRT1_2, 0.0};
    const double cross[3][3] = {
        {0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}}; // [row][column]
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            const double expected =
                (row == column ? c : 0.0) + s * cross[row][column] + (1 - c) * n[row] * n[column];
            // glm indexes by column first, the cross table by row; mixing them up would turn the
            // rotation the other way. For column 0, row 2 the expected value is -0.34202 *
            // -0.70711 = 0.24185.
            EXPECT_NEAR(credits[column][row], expected, 1e-6)
                << "[" << column << "][" << row << "]";
        }
        EXPECT_EQ(credits[column][3], 0.0f) << "column " << column;
    }
}

// Takes the place of glBufferData in the entry points, so its signature has to match that
// function's.
void APIENTRY recordBufferData(GLenum target, GLsizeiptr size, const void*, GLenum usage)
{
    // The data's address changes from run to run; the contents are checked on the real GL.
    recordedGlCalls.push_back(glCall("glBufferData", target, size, usage));
}

TEST(BuildInstanceFieldsCalls, FollowTheUploadOrder)
{
    GlCallRecorder recorder;
    glEntryPoints.glBufferData = &recordBufferData;
    // An invented program name, there to show that the build passes this global to glUseProgram.
    spriteProgram = 7;
    buildInstanceFields();
    // Reset so that a later build on a real GL does not try to use program 7, which would be an
    // error there.
    spriteProgram = 0;

    // The recorder numbers buffers as they are generated: quad 1, sphere 2, Gauss 3, cube 4,
    // credits 5. The order matters beyond this test, as liveOptionsTest.cpp takes the fourth
    // generated buffer for the cube.
    const std::vector<std::string> expected = {
        glCall("glUseProgram", 7u),
        glCall("glGenBuffers", 1, &spriteQuad),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 1u),
        glCall("glBufferData", GL_ARRAY_BUFFER, 96, GL_STATIC_DRAW),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u),
        glCall("glGenBuffers", 1, &sphereField),
        glCall("glGenBuffers", 1, &gaussField),
        glCall("glGenBuffers", 1, &cubeField),
        glCall("glGenBuffers", 1, &creditsTransform),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 2u),
        glCall("glBufferData", GL_ARRAY_BUFFER, 6400000, GL_STATIC_DRAW),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 3u),
        glCall("glBufferData", GL_ARRAY_BUFFER, 6400000, GL_STATIC_DRAW),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 4u),
        glCall("glBufferData", GL_ARRAY_BUFFER, 6400000, GL_STATIC_DRAW),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 5u),
        glCall("glBufferData", GL_ARRAY_BUFFER, 64, GL_STATIC_DRAW),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u),
        glCall("glUseProgram", 0u),
    };
    EXPECT_EQ(recorder.calls(), expected);
    EXPECT_EQ(spriteQuad, 1u);
    EXPECT_EQ(creditsTransform, 5u);
}

} // namespace
