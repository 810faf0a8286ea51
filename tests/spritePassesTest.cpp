// The two sprite passes, through the entry-point table pointed at recording functions.
#include "render/spritePasses.h"

#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "support/demoStartUp.h"
#include "support/glCallRecorder.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"
#include "support/savedDemoState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

// With a buffer bound to GL_ARRAY_BUFFER, glVertexAttribPointer reads its pointer argument as a
// byte offset into that buffer. The recorder writes pointers as numbers, so offset(16) appears as
// "@16" on both sides of a comparison.
const void* offset(std::uintptr_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

constexpr GLboolean notNormalized = GL_FALSE;

// Distinct names and locations, so every argument shows where it came from; trMatrix takes
// locations 3 to 6.
class SpritePassCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        spriteProgram = 7;
        trMatrixLocation = 3;
        positionLocation = 1;
        texcoordLocation = 2;
        timeLocation = 8;
        rgbTintLocation = 9;
        spriteQuad = 11;
        sphereField = 21;
        gaussField = 22;
        cubeField = 23;
        creditsTransform = 24;
        ballTexture = 31;
        creditsTexture = 32;
        // The clock is process-wide and carries on from one pass to the next, so it must start at
        // 0 here for the first field pass to upload exactly one step, 0.001.
        shaderTime = 0.0f;
    }

    // The buffer bound for each trMatrix pointer set since the recorder started, in order.
    static std::vector<std::string> instanceBuffersBound()
    {
        // Works on the recorded text: it finds each pointer call for location 3, the first
        // trMatrix column, and takes the line before it. That holds only while a pass binds the
        // instance buffer immediately before setting that pointer. The search starts at index 1
        // because index 0 has no line before it.
        std::vector<std::string> bound;
        const std::string firstColumnPointer =
            glCall("glVertexAttribPointer", 3u, 4, GLenum{GL_FLOAT}, notNormalized, 64, offset(0));
        for (std::size_t i = 1; i < recordedGlCalls.size(); ++i)
            if (recordedGlCalls[i] == firstColumnPointer)
                bound.push_back(recordedGlCalls[i - 1]);
        return bound;
    }

    // The order of these two matters: both are constructed before SetUp overwrites the globals,
    // and they are destroyed in reverse, so the entry-point table is put back before the saved
    // state goes.
    SavedDemoState savedState;
    GlCallRecorder recorder;
};

// The calls every pass makes, with what tells a field pass from the credits pass: the instance
// buffer, the time uploaded, the texture and the number of instances drawn.
std::vector<std::string> passCalls(GLuint instanceBuffer, float time, GLuint texture,
                                   GLsizei instances)
{
    // The literal names and locations repeat those of SetUp, so the two must change together. An
    // instance is a matrix of four columns of four floats: 4 * 16 = 64 bytes of stride, with
    // columns at 0, 16, 32 and 48. A quad vertex is two floats of position and two of texture
    // coordinates: 16 bytes, the second pair at 8.
    return {
        glCall("glUseProgram", 7u),
        glCall("glEnableVertexAttribArray", 3u),
        glCall("glEnableVertexAttribArray", 4u),
        glCall("glEnableVertexAttribArray", 5u),
        glCall("glEnableVertexAttribArray", 6u),
        glCall("glGetError"),
        glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, instanceBuffer),
        glCall("glVertexAttribPointer", 3u, 4, GLenum{GL_FLOAT}, notNormalized, 64, offset(0)),
        glCall("glVertexAttribPointer", 4u, 4, GLenum{GL_FLOAT}, notNormalized, 64, offset(16)),
        glCall("glVertexAttribPointer", 5u, 4, GLenum{GL_FLOAT}, notNormalized, 64, offset(32)),
        glCall("glVertexAttribPointer", 6u, 4, GLenum{GL_FLOAT}, notNormalized, 64, offset(48)),
        glCall("glVertexAttribDivisor", 3u, 1u),
        glCall("glVertexAttribDivisor", 4u, 1u),
        glCall("glVertexAttribDivisor", 5u, 1u),
        glCall("glVertexAttribDivisor", 6u, 1u),
        glCall("glGetError"),
        glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 0u),
        glCall("glUniform1f", 8, time),
        glCall("glUniform3f", 9, 1.0f, 0.0f, 0.0f),
        glCall("glActiveTexture", GLenum{GL_TEXTURE0}),
        glCall("glBindTexture", GLenum{GL_TEXTURE_2D}, texture),
        glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 11u),
        glCall("glVertexAttribPointer", 1u, 2, GLenum{GL_FLOAT}, notNormalized, 16, offset(0)),
        glCall("glVertexAttribPointer", 2u, 2, GLenum{GL_FLOAT}, notNormalized, 16, offset(8)),
        glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 0u),
        glCall("glEnableVertexAttribArray", 1u),
        glCall("glEnableVertexAttribArray", 2u),
        glCall("glDrawArraysInstanced", GLenum{GL_TRIANGLES}, 0, 6, instances),
        glCall("glDisableVertexAttribArray", 2u),
        glCall("glDisableVertexAttribArray", 1u),
        glCall("glUseProgram", 0u),
    };
}

TEST_F(SpritePassCalls, FieldPassIssuesItsThirtyThreeCallsInOrder)
{
    drawField(gaussField);

    // The field pass alone clears the pending error first and checks for one last.
    std::vector<std::string> expected = passCalls(22u, 0.001f, 31u, 100000);
    // The two extra error checks bring the 31 shared calls to 33.
    expected.insert(expected.begin(), glCall("glGetError"));
    expected.push_back(glCall("glGetError"));
    // Guards the expected list itself, so that an edit to passCalls cannot quietly change the
    // number of calls the test's name promises.
    ASSERT_EQ(expected.size(), 33u);
    EXPECT_THAT(recorder.calls(), ElementsAreArray(expected));
}

TEST_F(SpritePassCalls, CreditsPassIssuesItsThirtyOneCallsInOrderWithTheClockUntouched)
{
    // Before any field pass the clock is still 0, and the credits pass does not advance it.
    drawCredits();

    // One instance from buffer 24 with texture 32, and time 0 because no field pass has run.
    const std::vector<std::string> expected = passCalls(24u, 0.0f, 32u, 1);
    ASSERT_EQ(expected.size(), 31u);
    EXPECT_THAT(recorder.calls(), ElementsAreArray(expected));
    EXPECT_EQ(shaderTime, 0.0f);
}

TEST_F(SpritePassCalls, AProgramWithoutTrMatrixTouchesNoOtherInputsLocations)
{
    // -1 + k would name locations 0 to 2, here Position and Texcoord among them, and give them
    // an instance divisor that steps the six-vertex quad once per sprite.
    trMatrixLocation = -1;
    // The location is read from the global when the pass runs, so changing it after SetUp is
    // enough.
    drawField(gaussField);
    for (const std::string& call : recorder.calls()) {
        // rfind with position 0 can match only at the start of the text, so npos means the call is
        // not a divisor call, whatever its arguments.
        EXPECT_EQ(call.rfind("glVertexAttribDivisor", 0), std::string::npos) << call;
        // Location 0 is the telling one: -1 + 1 gives 0, which no input uses here, while the pass
        // rightly enables 1 and 2 for the quad.
        EXPECT_NE(call, glCall("glEnableVertexAttribArray", 0u));
        EXPECT_NE(call, glCall("glVertexAttribPointer", 1u, 4, GLenum{GL_FLOAT}, notNormalized, 64,
                               offset(0)));
    }
    // The missing matrix must not stop the pass: the draw is still issued, once.
    EXPECT_EQ(std::count(recorder.calls().begin(), recorder.calls().end(),
                         glCall("glDrawArraysInstanced", GLenum{GL_TRIANGLES}, 0, 6, 100000)),
              1);
}

TEST_F(SpritePassCalls, EachPassPointsTheTransformsAtItsOwnInstanceBuffer)
{
    // The vertex array keeps the last pass's pointers, so a pass that skipped them would draw
    // the previous pass's instances.
    drawField(sphereField);
    // Credits run after both a sphere and a cube pass, so buffer 24 has to be set again the second
    // time, after 23 took its place.
    drawCredits();
    drawField(cubeField);
    drawCredits();

    EXPECT_THAT(instanceBuffersBound(), ElementsAreArray({
                                            glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 21u),
                                            glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 24u),
                                            glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 23u),
                                            glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 24u),
                                        }));
}

// Every time value a pass uploads, in order.
std::vector<float> uploadedTimes;

// Keeps the uploaded times as floats instead of text, so they can be ordered and compared exactly.
// The other entries still go to the recorder.
class ShaderClock : public SpritePassCalls
{
protected:
    void SetUp() override
    {
        SpritePassCalls::SetUp();
        // The vector outlives each test, so values from an earlier one would shift every index.
        uploadedTimes.clear();
        // This must follow the base SetUp and the recorder's constructor, which fills the whole
        // table. A lambda converts to a plain function pointer only without captures, hence the
        // namespace-level vector. The location is ignored, which works because a pass calls
        // glUniform1f once, for the time.
        glEntryPoints.glUniform1f = [](GLint, GLfloat value) { uploadedTimes.push_back(value); };
    }
};

TEST_F(ShaderClock, RisesByAThousandthPerFieldPassAndWrapsToExactlyZeroOnTheThousandAndFirst)
{
    // 1002 passes cover a thousand rising values, the wrap and the first value of the next cycle.
    // Index i holds the value of pass i + 1.
    for (int pass = 0; pass < 1002; ++pass)
        drawField(sphereField);

    ASSERT_EQ(uploadedTimes.size(), 1002u);
    EXPECT_EQ(uploadedTimes[0], 0.001f) << "the first field pass uploads one step, not 0";
    for (std::size_t i = 1; i < 1000; ++i)
        ASSERT_GT(uploadedTimes[i], uploadedTimes[i - 1]) << "pass " << i + 1;
    // The single-precision sum of a thousand steps stays just below 1, so only one pass later
    // does it reach 1 and go back to exactly 0.
    EXPECT_LT(uploadedTimes[999], 1.0f);
    // Together with the check above, this pins the thousandth value between 0.999 and 1, so a
    // clock that wrapped early or took smaller steps fails.
    EXPECT_GT(uploadedTimes[999], 0.999f);
    EXPECT_EQ(uploadedTimes[1000], 0.0f);
    EXPECT_EQ(uploadedTimes[1001], 0.001f) << "the next cycle repeats the first exactly";
}

TEST_F(ShaderClock, CreditsPassesBetweenFieldPassesNeitherAdvanceNorResetIt)
{
    std::vector<float> fieldOnly;
    for (int pass = 0; pass < 1001; ++pass)
        drawField(sphereField);
    // Keeps the run without credits as the reference and leaves uploadedTimes empty for the second
    // run.
    fieldOnly.swap(uploadedTimes);

    // Both runs must start from the same value, since the comparison at the end is exact: rounding
    // depends on where the additions begin.
    shaderTime = 0.0f;
    std::vector<float> fieldTimes;
    for (int pass = 0; pass < 1001; ++pass) {
        drawField(sphereField);
        // Has to be read before the credits passes, which append their own uploads behind it.
        const float fieldTime = uploadedTimes.back();
        fieldTimes.push_back(fieldTime);
        drawCredits();
        drawCredits();
        // Credits upload the clock as it stands, so the last of the two uploads must equal the
        // field pass's value bit for bit.
        ASSERT_EQ(uploadedTimes.back(), fieldTime) << "credits after field pass " << pass + 1;
    }
    EXPECT_EQ(fieldTimes, fieldOnly);
    // The 1001st field pass wraps the clock to 0, and the two credits passes after it leave it
    // there.
    EXPECT_EQ(shaderTime, 0.0f);
}

// The passes on the real GL, after the demo's own start-up.
class SpritePassOnGl : public DemoOnGlTest
{
protected:
    static GLint integer(GLenum name)
    {
        // A query that fails leaves the variable untouched, so -1 shows up as a failure where 0
        // would pass for "nothing bound".
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    }
    static GLint attribute(GLint location, GLenum name)
    {
        // Also -1 for a location of -1: the cast turns it into a huge index, which GL rejects
        // without writing a value.
        GLint value = -1;
        testGl.glGetVertexAttribiv(static_cast<GLuint>(location), name, &value);
        return value;
    }
};

struct PassOrderCase
{
    const char* why;
    bool creditsLast;
};

class PassAftermath : public SpritePassOnGl, public ::testing::WithParamInterface<PassOrderCase>
{
};

TEST_P(PassAftermath, LeavesNothingCurrentAndTheTransformsOnItsOwnInstanceBuffer)
{
    const bool creditsLast = GetParam().creditsLast;
    // The pass that runs last decides the final state, so each order starts with the other kind of
    // pass, whose buffer and texture would show if they were left in place.
    if (creditsLast) {
        drawField(sphereField);
        drawCredits();
    } else {
        drawCredits();
        drawField(cubeField);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "every call of the pass is valid";

    const GLint instanceBuffer = static_cast<GLint>(creditsLast ? creditsTransform : cubeField);
    const GLint texture = static_cast<GLint>(creditsLast ? creditsTexture : ballTexture);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
    // Unlike the program and the array buffer, the texture is not unbound at the end of a pass.
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), texture);
    // The four matrix columns stay enabled with a divisor of 1, which advances them once per
    // instance.
    for (int k = 0; k < 4; ++k) {
        const GLint column = trMatrixLocation + k;
        EXPECT_EQ(attribute(column, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), instanceBuffer) << k;
        EXPECT_EQ(attribute(column, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 1) << k;
        EXPECT_EQ(attribute(column, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 1) << k;
        EXPECT_EQ(attribute(column, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 64) << k;
    }
    // The quad's two inputs are disabled after the draw but keep their pointers into spriteQuad.
    // Their divisor must be 0, or they would stop advancing per vertex.
    for (GLint perVertex : {positionLocation, texcoordLocation}) {
        EXPECT_EQ(attribute(perVertex, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING),
                  static_cast<GLint>(spriteQuad));
        EXPECT_EQ(attribute(perVertex, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0);
        EXPECT_EQ(attribute(perVertex, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, PassAftermath,
                         ::testing::Values(PassOrderCase{"credits after a field pass", true},
                                           PassOrderCase{"a field pass after credits", false}),
                         [](const ::testing::TestParamInfo<PassOrderCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the descriptions with spaces cannot serve.
                             return info.param.creditsLast ? "CreditsLast" : "FieldLast";
                         });

} // namespace
