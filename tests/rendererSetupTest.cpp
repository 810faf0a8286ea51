/*
 * Checks renderer set-up and resizing in two ways: against a real GL context, by reading state and
 * uniforms back, and against a call recorder, by comparing the exact sequence of GL calls. The
 * real-GL tests link small programs from the sources below, hand them to initRenderer and then
 * inspect both the driver and the global variables it filled, such as projection and the
 * locations. The resize tests call initRenderer first, because updateProjection rewrites part of
 * the matrix that it leaves behind. The recorder tests need no linked program, so they use made-up
 * program names and locations.
 */
#include "render/rendererSetup.h"

#include "render/fieldBuffers.h"
#include "support/glCallRecorder.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"
#include "support/testShaders.h"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const char* const vertexSource = interfaceVertexShader;

// The output colour depends on rgbTint, time and uv, so the linker has to keep both uniforms and
// the varying active.
const char* const fragmentSource = R"(#version 330
uniform vec3 rgbTint;
uniform float time;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = vec4(rgbTint * time + vec3(uv, 0.0), 1.0);
}
)";

// Declares time but never reads it, so linking drops it from the interface.
const char* const fragmentWithoutTime = R"(#version 330
uniform vec3 rgbTint;
uniform float time;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = vec4(rgbTint + vec3(uv, 0.0), 1.0);
}
)";

// A failed compile is reported with its source, but the shader is still returned: the ASSERT
// macros need a function returning void, so EXPECT is used here.
GLuint compiledShader(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_TRUE) << source;
    return shader;
}

// A linked program of its own, so these tests do not hang on the demo's shader files.
GLuint linkedProgram(const char* fragment)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, compiledShader(GL_VERTEX_SHADER, vertexSource));
    glAttachShader(program, compiledShader(GL_FRAGMENT_SHADER, fragment));
    glLinkProgram(program);
    // Uniform and attribute locations exist only after a successful link, so a failure here
    // explains any wrong locations reported later.
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}

// Reads the matrix back from the driver rather than from projection. It relies on spriteProgram,
// so initRenderer must have run. Both GL and GLM store matrices by columns, so no transposing is
// needed.
glm::mat4 uploadedPerspective()
{
    glm::mat4 uploaded(0.0f);
    testGl.glGetUniformfv(spriteProgram, glGetUniformLocation(spriteProgram, "perspectiveMatrix"),
                          glm::value_ptr(uploaded));
    return uploaded;
}

GLint integerState(GLenum name)
{
    // Starts at -1 so that a query that writes nothing is not mistaken for an expected 0, such as
    // "no program current".
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

using RendererSetupTest = GlTest;

TEST_F(RendererSetupTest, InitRendererLeavesTheFixedStateEveryFrameReliesOn)
{
    const GLuint program = linkedProgram(fragmentSource);
    // Start from the opposite of every setting, so each one is seen to be made.
    testGl.glDisable(GL_DEPTH_TEST);
    testGl.glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_ONE, GL_ZERO);
    glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    glClearDepth(0.5);
    // A bound buffer and a current program make the later checks for binding 0 meaningful, since 0
    // is also what a fresh context reports.
    GLuint stray = 0;
    glGenBuffers(1, &stray);
    glBindBuffer(GL_ARRAY_BUFFER, stray);
    glUseProgram(program);

    // The result comes from glGetError, so an error raised by the preparation above would show up
    // here too.
    EXPECT_EQ(initRenderer(program), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_TRUE(testGl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(testGl.glIsEnabled(GL_BLEND));
    GLboolean depthWrites = GL_FALSE;
    testGl.glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    float clearColour[4] = {-1, -1, -1, -1};
    testGl.glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    EXPECT_EQ(std::vector<float>(clearColour, clearColour + 4), std::vector<float>(4, 0.0f));
    double clearDepth = -1;
    testGl.glGetDoublev(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    EXPECT_EQ(clearDepth, 1.0);

    // Stops the test on 0, because the first row below would otherwise compare 0 with 0 and pass
    // without any vertex array.
    ASSERT_NE(vertexArray, 0u);
    const std::pair<const char*, std::pair<GLenum, GLint>> integers[] = {
        {"the one vertex array stays bound", {GL_VERTEX_ARRAY_BINDING, GLint(vertexArray)}},
        {"no program current", {GL_CURRENT_PROGRAM, 0}},
        {"no array buffer bound", {GL_ARRAY_BUFFER_BINDING, 0}},
        {"colour blends by source alpha", {GL_BLEND_SRC_RGB, GL_SRC_ALPHA}},
        {"", {GL_BLEND_SRC_ALPHA, GL_SRC_ALPHA}},
        {"", {GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA}},
        {"", {GL_BLEND_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
        {"the depth function keeps its default", {GL_DEPTH_FUNC, GL_LESS}},
    };
    for (const auto& [why, query] : integers)
        EXPECT_EQ(integerState(query.first), query.second)
            << why << " (0x" << std::hex << query.first << ")";
}

TEST_F(RendererSetupTest, InitRendererLooksUpEachNameOfTheInterface)
{
    struct Case
    {
        const char* why;
        GLuint program;
        bool hasTime;
    };
    // The order matters: the first case leaves a valid timeLocation behind, so the -1 expected in
    // the second must have been written by its own initRenderer call.
    const Case cases[] = {
        {"every name active", linkedProgram(fragmentSource), true},
        {"time unused: its location is -1 and set-up still finishes",
         linkedProgram(fragmentWithoutTime), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        initRenderer(c.program);
        EXPECT_EQ(spriteProgram, c.program);
        // Compared with the driver's own look-up by name, so a swapped pair shows.
        const std::pair<GLint, GLint> lookedUp[] = {
            {perspectiveMatrixLocation, glGetUniformLocation(c.program, "perspectiveMatrix")},
            {modelViewMatrixLocation, glGetUniformLocation(c.program, "modelViewMatrix")},
            {trMatrixLocation, glGetAttribLocation(c.program, "trMatrix")},
            {positionLocation, glGetAttribLocation(c.program, "Position")},
            {texcoordLocation, glGetAttribLocation(c.program, "Texcoord")},
            {rgbTintLocation, glGetUniformLocation(c.program, "rgbTint")},
        };
        for (const auto& [location, expected] : lookedUp) {
            // Equality alone is not enough: a name missing from the program gives -1 on both sides
            // and would match.
            EXPECT_NE(location, -1);
            EXPECT_EQ(location, expected);
        }
        if (c.hasTime) {
            EXPECT_NE(timeLocation, -1);
            EXPECT_EQ(timeLocation, glGetUniformLocation(c.program, "time"));
        } else {
            // GL silently ignores glUniform calls for location -1, so an unused uniform need not
            // stop the set-up.
            EXPECT_EQ(timeLocation, -1);
        }
        // Both belong to steps after the look-ups, so they show that set-up went on past a missing
        // name. glIsBuffer is true only once a generated name has also been bound.
        EXPECT_TRUE(testGl.glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(testGl.glIsBuffer(creditsTransform));
    }
}

TEST_F(RendererSetupTest, InitRendererUploadsTheProjectionOf45DegreesAt4To3)
{
    initRenderer(linkedProgram(fragmentSource));
    // The 4/3 matrix even in a 16:9 window; [1][1] is cot(22.5 degrees), not 2.41422.
    struct Entry
    {
        int column;
        int row;
        float value;
    };
    // Indices are column first, then row. With near 0.1 and far 500, [2][2] is -(500 + 0.1) / (500
    // - 0.1) and [3][2] is -2 * 500 * 0.1 / 499.9 = -100 / 499.9. [0][0] is 2.4142137 / (4 / 3) =
    // 1.8106601.
    const Entry entries[] = {
        {0, 0, 1.8106601f}, {1, 1, 2.4142137f},       {2, 2, -500.1f / 499.9f},
        {2, 3, -1.0f},      {3, 2, -100.0f / 499.9f},
    };
    // Starting from all zeros means the eleven entries not listed are checked to be 0 as well.
    glm::mat4 expected(0.0f);
    for (const Entry& entry : entries)
        expected[entry.column][entry.row] = entry.value;
    // The tolerance of 1e-6 is smaller than the gap of about 6e-6 between 2.4142137 and 2.41422,
    // so it tells the two constants apart.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(projection[column][row], expected[column][row], 1e-6f)
                << "[" << column << "][" << row << "]";
    EXPECT_EQ(projection[2][3], -1.0f);
    // Exact comparison is right here, since an upload copies the floats without arithmetic.
    EXPECT_EQ(uploadedPerspective(), projection);
}

// One sequence of window sizes, applied in order as width and height, with the matrix expected at
// the end. When keepsInitialColumns is true, fitted00 is not read.
struct ResizeCase
{
    const char* why;
    std::vector<std::pair<unsigned, unsigned>> sizes;
    bool keepsInitialColumns;
    float fitted00; // [0][0] after the resizes, when the columns were rewritten
};

// GoogleTest finds this by argument-dependent look-up, so it must stay in the namespace of
// ResizeCase; it makes failures show the reason instead of raw bytes.
void PrintTo(const ResizeCase& resizeCase, std::ostream* out)
{
    *out << resizeCase.why;
}

class UpdateProjectionTest : public GlTest, public ::testing::WithParamInterface<ResizeCase>
{
};

TEST_P(UpdateProjectionTest, RewritesTheFirstTwoColumnsAndUploadsThem)
{
    initRenderer(linkedProgram(fragmentSource));
    // A copy taken before any resize, as updateProjection changes projection in place.
    const glm::mat4 initial = projection;
    for (const auto& [width, height] : GetParam().sizes)
        updateProjection(width, height);

    if (GetParam().keepsInitialColumns) {
        EXPECT_EQ(projection, initial);
    } else {
        // [0][0] comes from a division, so it gets a few units of rounding, while [1][1] is stored
        // as it stands and must match exactly.
        EXPECT_FLOAT_EQ(projection[0][0], GetParam().fitted00);
        EXPECT_EQ(projection[1][1], 2.41422f) << "the constant as written";
        // Whole columns are compared so that a stray value off the diagonal is caught too.
        EXPECT_EQ(projection[0], glm::vec4(projection[0][0], 0, 0, 0));
        EXPECT_EQ(projection[1], glm::vec4(0, projection[1][1], 0, 0));
        EXPECT_EQ(projection[2], initial[2]) << "the depth terms stay";
        EXPECT_EQ(projection[3], initial[3]) << "the depth terms stay";
    }
    // This holds for skipped resizes as well: the uniform then still carries the last matrix sent.
    EXPECT_EQ(uploadedPerspective(), projection);
    EXPECT_EQ(integerState(GL_CURRENT_PROGRAM), 0);
}

// The expected [0][0] is 2.41422 divided by width / height: for 1280 x 720 that is 2.41422 * 9 /
// 16 = 1.35799875, for 640 x 480 it is 2.41422 * 3 / 4 = 1.810665. The cases with one zero side
// resize to 1280 x 720 first, so that keeping the last projection differs from falling back to the
// initial one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateProjectionTest,
    ::testing::Values(
        ResizeCase{"1280 x 720: 2.41422 / (16 / 9)", {{1280, 720}}, false, 1.35799875f},
        ResizeCase{"of two calls in a row the second one counts",
                   {{1280, 720}, {640, 480}},
                   false,
                   1.810665f},
        ResizeCase{"a height of 0 (minimised) keeps the last projection",
                   {{1280, 720}, {1280, 0}},
                   false,
                   1.35799875f},
        ResizeCase{"so does a width of 0", {{1280, 720}, {0, 720}}, false, 1.35799875f},
        ResizeCase{"and 0 x 0 before any resize keeps the initial one", {{0, 0}}, true, 0.0f}));

// The signature and APIENTRY must match glBufferData, since this goes into the entry-point table.
// It appends to the shared log, which keeps these calls in order with the others.
void APIENTRY recordBufferData(GLenum target, GLsizeiptr size, const void*, GLenum usage)
{
    // The data's address changes from run to run; the contents are checked on the real GL.
    recordedGlCalls.push_back(glCall("glBufferData", target, size, usage));
}

// What buildInstanceFields sends, its buffers named from firstBuffer on.
std::vector<std::string> instanceFieldCalls(GLuint program, GLuint firstBuffer)
{
    // glGenBuffers is logged with the address it writes to, hence the pointers to the globals.
    // Names follow the order of generation: with firstBuffer 2, spriteQuad is 2, the three fields
    // are 3 to 5 and creditsTransform is 6.
    std::vector<std::string> calls = {
        glCall("glUseProgram", program),
        glCall("glGenBuffers", 1, &spriteQuad),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, firstBuffer),
        glCall("glBufferData", GL_ARRAY_BUFFER, 96, GL_STATIC_DRAW),
        glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u),
        glCall("glGenBuffers", 1, &sphereField),
        glCall("glGenBuffers", 1, &gaussField),
        glCall("glGenBuffers", 1, &cubeField),
        glCall("glGenBuffers", 1, &creditsTransform),
    };
    // Each field holds 100000 transforms of 64 bytes, one 4 x 4 float matrix each, which makes
    // 6400000 bytes. The credits buffer further down holds a single one.
    for (GLuint field = firstBuffer + 1; field <= firstBuffer + 3; ++field) {
        calls.push_back(glCall("glBindBuffer", GL_ARRAY_BUFFER, field));
        calls.push_back(glCall("glBufferData", GL_ARRAY_BUFFER, 6400000, GL_STATIC_DRAW));
        calls.push_back(glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u));
    }
    calls.push_back(glCall("glBindBuffer", GL_ARRAY_BUFFER, firstBuffer + 4));
    calls.push_back(glCall("glBufferData", GL_ARRAY_BUFFER, 64, GL_STATIC_DRAW));
    calls.push_back(glCall("glBindBuffer", GL_ARRAY_BUFFER, 0u));
    calls.push_back(glCall("glUseProgram", 0u));
    return calls;
}

TEST(RendererSetupCalls, InitRendererUploadsTheProjectionBeforeBuildingTheBuffers)
{
    GlCallRecorder recorder;
    // Set after the recorder is created, so that this entry replaces the one in place while the
    // recorder is active.
    glEntryPoints.glBufferData = &recordBufferData;
    initRenderer(7);

    // The recorder answers 0 to every location query and names objects 1, 2, 3...
    const GLfloat* projectionData = glm::value_ptr(projection);
    std::vector<std::string> expected = {
        glCall("glGetUniformLocation", 7u, "perspectiveMatrix"),
        glCall("glGetUniformLocation", 7u, "modelViewMatrix"),
        glCall("glGetAttribLocation", 7u, "trMatrix"),
        glCall("glGetAttribLocation", 7u, "Position"),
        glCall("glGetAttribLocation", 7u, "Texcoord"),
        glCall("glGetUniformLocation", 7u, "rgbTint"),
        glCall("glGetUniformLocation", 7u, "time"),
        glCall("glUseProgram", 7u),
        glCall("glUniformMatrix4fv", 0, 1, GLboolean{GL_FALSE}, projectionData),
        glCall("glUseProgram", 0u),
        glCall("glGenVertexArrays", 1, &vertexArray),
        glCall("glBindVertexArray", 1u),
    };
    // The vertex array has already taken name 1, so the buffers start at 2. It is bound before
    // they are built.
    for (const std::string& call : instanceFieldCalls(7, 2))
        expected.push_back(call);
    for (const std::string& call : {
             glCall("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f),
             glCall("glClearDepth", 1.0),
             glCall("glEnable", GL_DEPTH_TEST),
             glCall("glDepthMask", GLboolean{GL_TRUE}),
             glCall("glEnable", GL_BLEND),
             glCall("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
             glCall("glGetError"),
         })
        expected.push_back(call);
    // Comparing the whole list makes an extra, missing or reordered call fail, including
    // glGetError, which must come last to cover the whole set-up.
    EXPECT_EQ(recorder.calls(), expected);
}

TEST(RendererSetupCalls, UpdateProjectionUploadsWithTheProgramCurrentUnlessASideIsZero)
{
    GlCallRecorder recorder;
    // Set by hand in place of initRenderer; two different values show up a mix-up of program and
    // location.
    spriteProgram = 7;
    perspectiveMatrixLocation = 3;
    updateProjection(1280, 0);
    updateProjection(0, 720);
    EXPECT_TRUE(recorder.calls().empty()) << "nothing changed, so nothing is sent";

    updateProjection(1280, 720);
    // glUniformMatrix4fv writes to the current program, so glUseProgram has to precede it. The
    // skipped calls above left the log empty, so these three are all it may hold.
    const std::vector<std::string> expected = {
        glCall("glUseProgram", 7u),
        glCall("glUniformMatrix4fv", 3, 1, GLboolean{GL_FALSE},
               static_cast<const GLfloat*>(glm::value_ptr(projection))),
        glCall("glUseProgram", 0u),
    };
    EXPECT_EQ(recorder.calls(), expected);
}

} // namespace
