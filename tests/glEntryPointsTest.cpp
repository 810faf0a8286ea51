/*
 * Checks the table of OpenGL functions the program resolves at run time, and the messages printed
 * when a context or a function falls short. The tests on the GL fixture go from non-null pointers
 * to answers from the driver, then to a second load of the same table. The version and
 * missing-function tests pass plain values to the reporting functions and use no fixture context.
 * Where a message matters, std::cerr is redirected for the length of a scope and its exact text
 * compared, newline included.
 */
#include "render/glEntryPoints.h"

#include "support/glTestContext.h"

#include <SFML/Window/Context.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

// Captures what is written on standard error while it lives.
class CapturedStandardError
{
public:
    // Members are built in declaration order, so text already exists when its buffer is handed to
    // std::cerr; rdbuf returns the previous buffer, kept for the destructor.
    CapturedStandardError() : saved(std::cerr.rdbuf(text.rdbuf())) {}
    // Runs before text is destroyed, so std::cerr does not keep a dead buffer.
    ~CapturedStandardError() { std::cerr.rdbuf(saved); }
    std::string str() const { return text.str(); }

private:
    std::ostringstream text;
    std::streambuf* saved;
};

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

TEST_F(GlEntryPointsTest, LoadingAgainOnTheSameContextSaysNothing)
{
    CapturedStandardError err;
    loadGlEntryPoints(sf::Context::getFunction);
    EXPECT_EQ(err.str(), "");
}

struct VersionCase
{
    int major;
    int minor;
    bool enough;
    const char* expectedLine;
};

class GlVersionCheck : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(GlVersionCheck, NamesTheVersionFoundWhenItIsOlderThan33)
{
    const VersionCase& version = GetParam();
    CapturedStandardError err;
    EXPECT_EQ(reportGlVersion(version.major, version.minor), version.enough);
    EXPECT_EQ(err.str(), version.expectedLine);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, GlVersionCheck,
    ::testing::Values(
        VersionCase{3, 3, true, ""}, VersionCase{4, 0, true, ""}, VersionCase{4, 6, true, ""},
        VersionCase{3, 2, false,
                    "OpenGL 3.2 context found, but Kaleidor needs OpenGL 3.3 or later.\n"},
        VersionCase{2, 1, false,
                    "OpenGL 2.1 context found, but Kaleidor needs OpenGL 3.3 or later.\n"},
        // A context too old to answer the version query leaves both numbers at 0.
        VersionCase{0, 0, false,
                    "OpenGL 0.0 context found, but Kaleidor needs OpenGL 3.3 or later.\n"}));

TEST(GlMissingFunction, NamesTheFunction)
{
    CapturedStandardError err;
    reportMissingGlFunction("glDrawArraysInstanced");
    EXPECT_EQ(err.str(), "OpenGL function glDrawArraysInstanced could not be found; Kaleidor "
                         "needs OpenGL 3.3.\n");
}

} // namespace
