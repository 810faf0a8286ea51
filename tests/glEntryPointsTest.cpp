#include "render/glEntryPoints.h"

#include "render/glVersionCheck.h"
#include "support/capturedStream.h"
#include "support/glCallRecorder.h"
#include "support/glTestContext.h"

#include <SFML/Window/Context.hpp>
#include <gtest/gtest.h>

#include <iostream>

namespace {

using GlEntryPointsTest = GlTest;

TEST_F(GlEntryPointsTest, EveryFunctionTheSystemCallsResolvesOnThisContext)
{
// Expanded once per entry of the function list, so a function added there is checked here too, and
// a failure prints its name.
#define KALEIDOR_EXPECT_RESOLVED(name, type) EXPECT_NE(glEntryPoints.name, nullptr) << #name;
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_EXPECT_RESOLVED)
#undef KALEIDOR_EXPECT_RESOLVED
}

TEST_F(GlEntryPointsTest, TheResolvedEntriesReachTheDriver)
{
    // On GLX any name resolves to something, so prove the pointers are the real functions.
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_TRUE(major > 3 || (major == 3 && minor >= 3)) << major << "." << minor;

    glViewport(1, 2, 30, 40);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 30);
    glViewport(0, 0, 1280, 720);
    // The error flag stays set until read, so this also covers the queries and viewport calls
    // above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlEntryPointsTest, LoadingAgainOnTheSameContextSaysNothingAndFindsItNewEnough)
{
    CapturedStream err(std::cerr);
    loadGlEntryPoints(sf::Context::getFunction);
    EXPECT_EQ(glContextShortfall(), "");
    EXPECT_EQ(err.text(), "");
}

// What a driver's GL_VERSION says, for the check below to read.
const char* givenVersion = nullptr;

const GLubyte* APIENTRY recordedVersionQuery(GLenum name)
{
    recordedGlCalls.push_back(glCall("glGetString", name));
    return reinterpret_cast<const GLubyte*>(name == GL_VERSION ? givenVersion : nullptr);
}

// The start-up's one added call: before anything else reaches the driver, the check asks for
// GL_VERSION once and nothing more, whatever the answer (on an old context nothing follows).
TEST(GlContextShortfall, AsksOnlyForTheVersionTextOnce)
{
    for (const char* version : {"4.5 (Compatibility Profile) Mesa 22.3.6", "2.1 Mesa 22.3.6"}) {
        GlCallRecorder recorder;
        glEntryPoints.glGetString = recordedVersionQuery;
        givenVersion = version;
        glContextShortfall();
        EXPECT_EQ(recorder.calls(), std::vector<std::string>{glCall("glGetString", GL_VERSION)})
            << version;
    }
}

TEST(GlContextShortfall, NamesTheVersionAContextTooOldGives)
{
    GlCallRecorder recorder;
    glEntryPoints.glGetString = recordedVersionQuery;
    givenVersion = "2.1 Mesa 22.3.6";
    EXPECT_EQ(glContextShortfall(),
              "the GL driver gives OpenGL 2.1 Mesa 22.3.6, but Kaleidor needs OpenGL 3.3 or later");
}

// Windows' opengl32 finds the functions of OpenGL 1.1 itself and asks the driver for the rest,
// so a context new enough whose driver lacks one gets the function's name.
TEST(GlContextShortfall, NamesAFunctionANewEnoughContextLacks)
{
    GlCallRecorder recorder;
    glEntryPoints.glGetString = recordedVersionQuery;
    glEntryPoints.glDrawArraysInstanced = nullptr;
    givenVersion = "4.6.0 NVIDIA 535.54.03";
    EXPECT_EQ(glContextShortfall(), "the GL driver gives OpenGL 4.6.0 NVIDIA 535.54.03 but not its "
                                    "function glDrawArraysInstanced, which Kaleidor needs");
}

TEST(GlContextShortfall, WithoutTheVersionQueryTheContextNamesNoVersion)
{
    GlCallRecorder recorder;
    glEntryPoints.glGetString = nullptr;
    EXPECT_EQ(glContextShortfall(),
              "the GL driver names no OpenGL version, but Kaleidor needs OpenGL 3.3 or later");
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{});
}

struct VersionTextCase
{
    const char* text; // GL_VERSION as a driver gives it, or null
    const char* expectedClause;
};

void PrintTo(const VersionTextCase& row, std::ostream* out)
{
    *out << (row.text != nullptr ? row.text : "(none)");
}

class GlVersionText : public ::testing::TestWithParam<VersionTextCase>
{
};

TEST_P(GlVersionText, IsEnoughFrom33On)
{
    EXPECT_EQ(glVersionShortfall(GetParam().text), GetParam().expectedClause);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, GlVersionText,
    ::testing::Values(
        VersionTextCase{"3.3 (Compatibility Profile) Mesa 22.3.6", ""},
        VersionTextCase{"4.5 (Compatibility Profile) Mesa 22.3.6", ""},
        VersionTextCase{"4.6.0 NVIDIA 535.54.03", ""}, VersionTextCase{"10.0", ""},
        VersionTextCase{"3.2.0", "the GL driver gives OpenGL 3.2.0, but Kaleidor needs OpenGL 3.3 "
                                 "or later"},
        VersionTextCase{"2.1 Mesa 22.3.6", "the GL driver gives OpenGL 2.1 Mesa 22.3.6, but "
                                           "Kaleidor needs OpenGL 3.3 or later"},
        // Windows' own renderer, where the graphics driver is missing.
        VersionTextCase{"1.1.0", "the GL driver gives OpenGL 1.1.0, but Kaleidor needs OpenGL 3.3 "
                                 "or later"},
        // Not a version: never taken for a new enough one.
        VersionTextCase{"OpenGL ES 3.2 Mesa 22.3.6", "the GL driver gives \"OpenGL ES 3.2 Mesa "
                                                     "22.3.6\", but Kaleidor needs OpenGL 3.3 or "
                                                     "later"},
        VersionTextCase{"4", "the GL driver gives \"4\", but Kaleidor needs OpenGL 3.3 or later"},
        VersionTextCase{"99999999999.0", "the GL driver gives \"99999999999.0\", but Kaleidor "
                                         "needs OpenGL 3.3 or later"},
        VersionTextCase{"", "the GL driver names no OpenGL version, but Kaleidor needs OpenGL 3.3 "
                            "or later"},
        VersionTextCase{nullptr, "the GL driver names no OpenGL version, but Kaleidor needs "
                                 "OpenGL 3.3 or later"}));

TEST(GlMissingFunction, NamesTheFunction)
{
    CapturedStream err(std::cerr);
    reportMissingGlFunction("glDrawArraysInstanced");
    EXPECT_EQ(err.text(), "OpenGL function glDrawArraysInstanced could not be found; Kaleidor "
                          "needs OpenGL 3.3.\n");
}

} // namespace
