// Building and releasing the shader program: the GL call order through recording entry points,
// and the diagnostics the real llvmpipe driver gives for good and faulty sources.
#include "render/shaderProgram.h"

#include "support/capturedStream.h"
#include "support/glCallRecorder.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"
#include "support/scratchFiles.h"
#include "support/testShaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Mesa skips compiling a source it has compiled before and then keeps no log, which would hide
// the warnings these tests look for on every run after the first.
const bool shaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;

// The same line is expected whichever source is missing, so it does not tell which file was at
// fault.
const std::string notFoundLine = "Either vertex-, fragment or geometry shader file not found.\n";

// Pointer arguments differ from run to run; only whether one was passed matters here.
std::vector<std::string> callsWithoutAddresses()
{
    // The first digit must not be 0, so a null written as @0 would stay distinct from a real
    // pointer, which becomes @p.
    static const std::regex address("@[1-9][0-9]*");
    std::vector<std::string> calls;
    for (const std::string& call : recordedGlCalls)
        calls.push_back(std::regex_replace(call, address, "@p"));
    return calls;
}

// Passed to the build as its hook. It writes into the same list as the GL calls, so its place
// among them can be checked by comparing the list.
void recordBeforeLink(GLuint program)
{
    recordedGlCalls.push_back("beforeLink(" + std::to_string(program) + ")");
}

// The recorder's glCreateShader, writing the fixture files only when the last shader object of
// the build is made: any read before that finds nothing and the build stops at "not found".
struct FilesMadeOnCreate
{
    // Static, because a GL entry point is a plain function pointer and has no object to carry this
    // state. makeOnCreateOf sets both values before a build.
    static inline GLenum lastShaderType = 0;
    static inline std::vector<std::pair<fs::path, std::string>> files;

    static GLuint APIENTRY createShader(GLenum type)
    {
        recordedGlCalls.push_back(glCall("glCreateShader", type));
        // The type must be that of the last shader the build creates: fragment without a geometry
        // stage, geometry with one. An earlier type would let a read that comes too soon pass
        // unnoticed.
        if (type == lastShaderType)
            for (const auto& [path, text] : files)
                writeFileBytes(path, text);
        // Shaders and programs draw on one run of names, so a build with two shaders gets 1 and 2
        // for them and 3 for its program.
        return nextRecordedName++;
    }
};

// The text handed over, instead of its address, so the call shows which file went where.
void APIENTRY recordShaderSource(GLuint shader, GLsizei count, const GLchar* const* texts,
                                 const GLint* lengths)
{
    // Reads the first string alone, which is enough because the tests expect a count of 1. The
    // expected null lengths tell GL that the text ends at its terminator.
    recordedGlCalls.push_back(glCall("glShaderSource", shader, count, texts[0], lengths));
}

// The driver's answer to the validation query; the recorder would leave it untouched.
void APIENTRY answerValid(GLuint program, GLenum parameter, GLint* value)
{
    // Answers GL_TRUE whatever parameter is asked for, which keeps the complaint about a failed
    // validation out of the log in these tests.
    recordedGlCalls.push_back(glCall("glGetProgramiv", program, parameter, value));
    *value = GL_TRUE;
}

// Runs builds without a driver: the calls land in recordedGlCalls, and what the build writes to
// the two streams lands in errors and log. A test names its source files through makeOnCreateOf
// first; without that no file appears and the build ends at "not found".
class ShaderProgramCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder member already exists when SetUp runs, so these three replacements come
        // after its construction and take the place of its own functions.
        glEntryPoints.glCreateShader = &FilesMadeOnCreate::createShader;
        glEntryPoints.glShaderSource = &recordShaderSource;
        glEntryPoints.glGetProgramiv = &answerValid;
    }
    // The list is static and outlives the fixture; left filled, it would give the next test files
    // it never asked for.
    void TearDown() override { FilesMadeOnCreate::files.clear(); }

    // Must come before the build it serves, since the files are written from inside that build's
    // glCreateShader.
    void makeOnCreateOf(GLenum lastShaderType, std::vector<std::pair<fs::path, std::string>> files)
    {
        FilesMadeOnCreate::lastShaderType = lastShaderType;
        FilesMadeOnCreate::files = std::move(files);
    }

    ScratchDirectory directory;
    GlCallRecorder recorder;
    CapturedStream errors{std::cerr};
    CapturedStream log{std::clog};
};

TEST_F(ShaderProgramCalls, CreatesShadersBeforeReadingAndAttachesFragmentFirstThenLinks)
{
    makeOnCreateOf(GL_FRAGMENT_SHADER, {{directory / "v.vert", "vertex text"},
                                        {directory / "f.frag", "fragment text"}});

    std::optional<ShaderProgram> shaders;
    shaders.emplace((directory / "v.vert").string(), (directory / "f.frag").string(),
                    recordBeforeLink);

    // Both sources are read and handed over before either is compiled, and each compile is
    // followed at once by its log query. Shader 2, the fragment shader, is attached before shader
    // 1. The hook stands between the attachments and the link, where a caller can still influence
    // linking. The program log is read even after a good link, into 512 bytes, and one glGetError
    // closes the build.
    const std::vector<std::string> expected = {
        glCall("glCreateShader", GLenum{GL_VERTEX_SHADER}),
        glCall("glCreateShader", GLenum{GL_FRAGMENT_SHADER}),
        glCall("glShaderSource", 1u, 1, "vertex text", static_cast<const GLint*>(nullptr)),
        glCall("glShaderSource", 2u, 1, "fragment text", static_cast<const GLint*>(nullptr)),
        glCall("glCompileShader", 1u),
        "glGetShaderiv(1, " + std::to_string(GL_INFO_LOG_LENGTH) + ", @p)",
        glCall("glCompileShader", 2u),
        "glGetShaderiv(2, " + std::to_string(GL_INFO_LOG_LENGTH) + ", @p)",
        glCall("glCreateProgram"),
        glCall("glAttachShader", 3u, 2u),
        glCall("glAttachShader", 3u, 1u),
        "beforeLink(3)",
        glCall("glLinkProgram", 3u),
        "glGetProgramInfoLog(3, 512, @p, @p)",
        glCall("glValidateProgram", 3u),
        "glGetProgramiv(3, " + std::to_string(GL_VALIDATE_STATUS) + ", @p)",
        glCall("glGetError"),
    };
    // Whole lists are compared, so an added, dropped or swapped call fails the test.
    EXPECT_EQ(callsWithoutAddresses(), expected);
    EXPECT_EQ(shaders->vertexShader, 1u);
    EXPECT_EQ(shaders->fragmentShader, 2u);
    EXPECT_EQ(shaders->geometryShader, 0u) << "no geometry stage, no geometry shader";
    EXPECT_EQ(shaders->program, 3u);
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(log.text(), "");
}

TEST_F(ShaderProgramCalls, AGeometryStageComesThirdInEveryStep)
{
    // The files wait for a geometry shader, so the constructor below, which has no geometry stage,
    // does not bring them into being.
    makeOnCreateOf(GL_GEOMETRY_SHADER, {{directory / "v.vert", "vertex text"},
                                        {directory / "f.frag", "fragment text"},
                                        {directory / "g.geom", "geometry text"}});
    // Needed just to have an object to call buildShaderProgram on: its absent files stop it after
    // two glCreateShader calls.
    ShaderProgram shaders("absent.vert", "absent.frag");
    // Drops the calls of that first build and starts the names again at 1, so the expected list
    // can count from 1: shaders 1, 2 and 3, program 4.
    recordedGlCalls.clear();
    nextRecordedName = 1;

    // The empty hook must be skipped: the expected list has nothing between the last attachment
    // and glLinkProgram.
    shaders.buildShaderProgram((directory / "v.vert").string(), (directory / "f.frag").string(),
                               (directory / "g.geom").string(), {});

    const std::vector<std::string> expected = {
        glCall("glCreateShader", GLenum{GL_VERTEX_SHADER}),
        glCall("glCreateShader", GLenum{GL_FRAGMENT_SHADER}),
        glCall("glCreateShader", GLenum{GL_GEOMETRY_SHADER}),
        glCall("glShaderSource", 1u, 1, "vertex text", static_cast<const GLint*>(nullptr)),
        glCall("glShaderSource", 2u, 1, "fragment text", static_cast<const GLint*>(nullptr)),
        glCall("glShaderSource", 3u, 1, "geometry text", static_cast<const GLint*>(nullptr)),
        glCall("glCompileShader", 1u),
        "glGetShaderiv(1, " + std::to_string(GL_INFO_LOG_LENGTH) + ", @p)",
        glCall("glCompileShader", 2u),
        "glGetShaderiv(2, " + std::to_string(GL_INFO_LOG_LENGTH) + ", @p)",
        glCall("glCompileShader", 3u),
        "glGetShaderiv(3, " + std::to_string(GL_INFO_LOG_LENGTH) + ", @p)",
        glCall("glCreateProgram"),
        glCall("glAttachShader", 4u, 2u),
        glCall("glAttachShader", 4u, 1u),
        glCall("glAttachShader", 4u, 3u),
        glCall("glLinkProgram", 4u),
        "glGetProgramInfoLog(4, 512, @p, @p)",
        glCall("glValidateProgram", 4u),
        "glGetProgramiv(4, " + std::to_string(GL_VALIDATE_STATUS) + ", @p)",
        glCall("glGetError"),
    };
    EXPECT_EQ(callsWithoutAddresses(), expected);
    EXPECT_EQ(shaders.geometryShader, 3u);
    EXPECT_EQ(shaders.program, 4u);
}

TEST_F(ShaderProgramCalls, AMissingSourceLeavesTheShaderObjectsAndStopsBeforeAnySource)
{
    // The vertex file does appear and the fragment file does not, which shows that one missing
    // source keeps the other from being handed over as well.
    makeOnCreateOf(GL_FRAGMENT_SHADER, {{directory / "v.vert", "vertex text"}});

    const ShaderProgram shaders((directory / "v.vert").string(), (directory / "f.frag").string(),
                                recordBeforeLink);

    const std::vector<std::string> expected = {
        glCall("glCreateShader", GLenum{GL_VERTEX_SHADER}),
        glCall("glCreateShader", GLenum{GL_FRAGMENT_SHADER}),
    };
    EXPECT_EQ(callsWithoutAddresses(), expected) << "no source, no compile, no hook, no link";
    EXPECT_EQ(shaders.program, 0u);
    EXPECT_EQ(errors.text(), notFoundLine);
    EXPECT_EQ(log.text(), "");
}

struct TeardownCase
{
    const char* why;
    // Decides whether the build reaches a program: with sources it is named 3, without them it
    // stays 0.
    bool sourcesPresent;
    // The calls of the destructor alone, in order.
    std::vector<std::string> expected;
};

void PrintTo(const TeardownCase& teardownCase, std::ostream* out)
{
    *out << teardownCase.why;
}

class ShaderProgramTeardown : public ShaderProgramCalls,
                              public ::testing::WithParamInterface<TeardownCase>
{
};

TEST_P(ShaderProgramTeardown, DetachesThenDeletesInSevenCallsWithoutTestingForZero)
{
    if (GetParam().sourcesPresent)
        makeOnCreateOf(GL_FRAGMENT_SHADER,
                       {{directory / "v.vert", "vertex"}, {directory / "f.frag", "fragment"}});
    // Held in an optional so that the destructor can be run at a chosen moment, after the calls of
    // the build have been cleared away.
    std::optional<ShaderProgram> shaders;
    shaders.emplace((directory / "v.vert").string(), (directory / "f.frag").string());
    recordedGlCalls.clear();

    shaders.reset();

    // Compared as recorded, without replacing addresses, because these calls take names and no
    // pointers.
    EXPECT_EQ(recordedGlCalls, GetParam().expected) << GetParam().why;
}

// In both cases the detaching goes fragment, vertex, geometry and the deleting geometry, fragment,
// vertex, program. The geometry name is 0 and is passed on all the same; GL ignores a delete of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderProgramTeardown,
    ::testing::Values(
        TeardownCase{"a linked program: detach from it, delete geometry name 0 too",
                     true,
                     {glCall("glDetachShader", 3u, 2u), glCall("glDetachShader", 3u, 1u),
                      glCall("glDetachShader", 3u, 0u), glCall("glDeleteShader", 0u),
                      glCall("glDeleteShader", 2u), glCall("glDeleteShader", 1u),
                      glCall("glDeleteProgram", 3u)}},
        TeardownCase{"sources missing: program 0, the two shader objects are still deleted",
                     false,
                     {glCall("glDetachShader", 0u, 2u), glCall("glDetachShader", 0u, 1u),
                      glCall("glDetachShader", 0u, 0u), glCall("glDeleteShader", 0u),
                      glCall("glDeleteShader", 2u), glCall("glDeleteShader", 1u),
                      glCall("glDeleteProgram", 0u)}}));

// C++ runs no destructor for an object whose only constructor was left by an exception, so the
// release has to be arranged inside the construction itself. When the hook throws, the program
// exists as 3 with both shaders attached, and the same seven calls as in an ordinary teardown must
// follow.
TEST_F(ShaderProgramCalls, AHookThatThrowsStillGetsTheObjectsReleased)
{
    makeOnCreateOf(GL_FRAGMENT_SHADER,
                   {{directory / "v.vert", "vertex"}, {directory / "f.frag", "fragment"}});

    EXPECT_THROW(ShaderProgram((directory / "v.vert").string(), (directory / "f.frag").string(),
                               [](GLuint) { throw std::runtime_error("hook failed"); }),
                 std::runtime_error);

    // Stops the test here if fewer calls were recorded, since end() - 7 would otherwise point
    // before the start of the list.
    ASSERT_GE(recordedGlCalls.size(), 7u);
    const std::vector<std::string> lastSeven(recordedGlCalls.end() - 7, recordedGlCalls.end());
    const std::vector<std::string> teardown = {
        glCall("glDetachShader", 3u, 2u), glCall("glDetachShader", 3u, 1u),
        glCall("glDetachShader", 3u, 0u), glCall("glDeleteShader", 0u),
        glCall("glDeleteShader", 2u),     glCall("glDeleteShader", 1u),
        glCall("glDeleteProgram", 3u)};
    EXPECT_EQ(lastSeven, teardown);
}

// glGetError answers these codes in turn, then GL_NO_ERROR.
struct PendingErrors
{
    static inline std::vector<GLenum> codes;

    static GLenum APIENTRY getError()
    {
        recordedGlCalls.push_back(glCall("glGetError"));
        // Also the answer once the queue has run dry, so a caller that loops until GL_NO_ERROR
        // comes to an end.
        if (codes.empty())
            return GL_NO_ERROR;
        const GLenum code = codes.front();
        // Each code is given out once and in order, as a queue.
        codes.erase(codes.begin());
        return code;
    }
};

TEST_F(ShaderProgramCalls, WritesTheFirstPendingGlErrorAsABareNumberAndReadsNoOther)
{
    // The sources must be present, because a build that stops at a missing file never reaches
    // glGetError.
    makeOnCreateOf(GL_FRAGMENT_SHADER,
                   {{directory / "v.vert", "vertex"}, {directory / "f.frag", "fragment"}});
    // Two codes are queued so that reading one can be told from draining them all: the line must
    // be the first code, 1282, and the second must neither be printed nor asked for.
    PendingErrors::codes = {GL_INVALID_OPERATION, GL_INVALID_VALUE};
    glEntryPoints.glGetError = &PendingErrors::getError;

    const ShaderProgram shaders((directory / "v.vert").string(), (directory / "f.frag").string());

    EXPECT_EQ(errors.text(), std::to_string(GL_INVALID_OPERATION) + "\n");
    EXPECT_EQ(std::count(recordedGlCalls.begin(), recordedGlCalls.end(), glCall("glGetError")), 1);
    // The build takes one of the two codes, so the other would stay in the static queue for later
    // tests.
    PendingErrors::codes.clear();
}

// What the recording driver reports as a shader's info log.
struct ReportedShaderLog
{
    // Kept apart from text because the build decides by the reported length whether there is a log
    // at all.
    static inline GLint length = 0;
    static inline std::string text;

    // Gives the length for whatever parameter is asked, which suffices as long as checkShaderLog
    // asks for nothing but the log length.
    static void APIENTRY getShaderiv(GLuint, GLenum, GLint* value) { *value = length; }
    static void APIENTRY getShaderInfoLog(GLuint, GLsizei size, GLsizei* written, GLchar* log)
    {
        // Keeps one byte of the caller's buffer for the terminator, as GL does. The size must be
        // at least 1, or the subtraction would wrap round to a huge number.
        const auto count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(log, text.data(), count);
        log[count] = '\0';
        *written = static_cast<GLsizei>(count);
    }
};

struct ShaderLogCase
{
    const char* why;
    // Passed on as the driver's answer and not computed from text.
    GLint length; // GL_INFO_LOG_LENGTH, counting the terminator
    std::string text;
    std::string expectedLog;
};

void PrintTo(const ShaderLogCase& logCase, std::ostream* out)
{
    *out << logCase.why;
}

class ShaderLogLines : public ::testing::TestWithParam<ShaderLogCase>
{
};

// Calls checkShaderLog directly, with no ShaderProgram and no source, so the lengths at the edge
// can be set exactly.
TEST_P(ShaderLogLines, NameTheShaderThenCarriageReturnLineFeedThenTheLog)
{
    // Must be constructed before the two assignments below, which put this test's answers in place
    // of its functions.
    const GlCallRecorder recorder;
    glEntryPoints.glGetShaderiv = &ReportedShaderLog::getShaderiv;
    glEntryPoints.glGetShaderInfoLog = &ReportedShaderLog::getShaderInfoLog;
    ReportedShaderLog::length = GetParam().length;
    ReportedShaderLog::text = GetParam().text;
    const CapturedStream log(std::clog);

    // No shader 7 exists; the number serves to be found again in the written line.
    checkShaderLog(7);

    EXPECT_EQ(log.text(), GetParam().expectedLog) << GetParam().why;
}

// The line appears from a length of 2 upwards. After the log comes one more line feed, so a log
// that already ends in one, as here, leaves a blank line behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderLogLines,
    ::testing::Values(ShaderLogCase{"no log: no line", 0, "", ""},
                      ShaderLogCase{"a length of 1 is the terminator alone: no line", 1, "", ""},
                      ShaderLogCase{"a warning is written like an error", 23,
                                    "0:1(1): warning: odd\n",
                                    "Shader 7\r\n0:1(1): warning: odd\n\n"}));

// On the real driver.

std::string shaderInfoLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte even when the length is 0, so that the driver has room for a terminator
    // and is never given a buffer of size 0.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
    // The count GL returns leaves out the terminator, so this cuts it off along with any unused
    // bytes.
    log.resize(static_cast<std::size_t>(written));
    return log;
}

// Works like shaderInfoLog. It sizes its buffer to the log, where the build reads into a fixed 512
// bytes, and so shows the tests what the build cut off.
std::string programInfoLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    return log;
}

GLint shaderParameter(GLuint shader, GLenum parameter)
{
    // A query that GL rejects leaves this -1 in place, which equals neither GL_TRUE nor GL_FALSE
    // and so fails a check on either.
    GLint value = -1;
    glGetShaderiv(shader, parameter, &value);
    return value;
}

GLint programParameter(GLuint program, GLenum parameter)
{
    GLint value = -1;
    glGetProgramiv(program, parameter, &value);
    return value;
}

// Has to write the uv that goodFragment reads: an unfed input would bring a link warning, and the
// case that expects silence would fail.
const std::string goodVertex = interfaceVertexShader;

const std::string goodFragment = R"(#version 330
uniform sampler2D sprite;
uniform vec3 rgbTint;
uniform float time;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(sprite, uv) * vec4(rgbTint, time);
}
)";

// Reading unset before it has a value is legal GLSL, so the compile succeeds, but it draws a
// warning from the driver.
const std::string warningVertex = R"(#version 330
in vec2 Position;
void main()
{
    float unset;
    gl_Position = vec4(Position, unset, 1.0);
}
)";

// Needs nothing from the vertex stage, so only the vertex shader's own warning is heard.
const std::string plainFragment = R"(#version 330
out vec4 colour;
void main()
{
    colour = vec4(1.0);
}
)";

// The undeclared name makes the compile fail, while the file itself is found and read without
// trouble.
const std::string errorFragment = R"(#version 330
out vec4 colour;
void main()
{
    colour = vec4(1.0) + undeclared;
}
)";

std::string withCrLf(const std::string& text)
{
    // Expects bare line feeds: text that already had CR LF would end up with two carriage returns
    // per line.
    return std::regex_replace(text, std::regex("\n"), "\r\n");
}

// Fragment inputs no vertex output feeds: the link succeeds with one warning per input, a log
// far longer than 511 characters.
std::string fragmentWithUnfedInputs()
{
    std::string text = "#version 330\n";
    std::string sum = "vec4(0.0)";
    // Each input is declared and also added to the sum; one left unused could be dropped by the
    // linker without a warning. A warning is over 70 characters long, so 20 of them pass 1400,
    // well beyond the 511 that are kept.
    for (int i = 0; i < 20; ++i) {
        text += "in vec4 unfedInput" + std::to_string(i) + ";\n";
        sum += " + unfedInput" + std::to_string(i);
    }
    return text + "out vec4 colour;\nvoid main()\n{\n    colour = " + sum + ";\n}\n";
}

// What stands at the fragment shader's path when the build begins. A FIFO is the delicate one: an
// ordinary open for reading waits until someone opens it for writing.
enum class Fragment { Text, Missing, Empty, Directory, Fifo };

// LinkFailed still leaves a program object behind, with a false link status; NotFound leaves
// program 0.
enum class Outcome { Linked, LinkFailed, NotFound };

struct BuildCase
{
    const char* why;
    std::string vertexText;
    Fragment fragment;
    // Used with Fragment::Text alone; the other kinds ignore it.
    std::string fragmentText;
    Outcome outcome;
    // The log stream's text, with {v}, {f}, {p} for the names, {vLog} and {fLog} for the
    // shaders' own info logs and {pLog511} for the first 511 characters of the link log (a
    // failed validation replaces that log, so such a case spells the link log out).
    std::string expectedLog;
    std::string logMustSay; // proves the fixture makes the driver say what the case is about
    // Makes the hook cause a GL error, to show that the build's closing glGetError reports errors
    // it did not raise itself.
    bool hookRaisesGlError = false;
};

void PrintTo(const BuildCase& buildCase, std::ostream* out)
{
    *out << buildCase.why;
}

// Fills in what is known only after the build: the names GL gave out and the driver's own wording.
// The program and shaders must still be alive, since their logs are read here.
std::string expand(std::string text, const ShaderProgram& shaders)
{
    const std::string programLog = programInfoLog(shaders.program);
    const std::pair<std::string, std::string> fields[] = {
        {"{vLog}", shaderInfoLog(shaders.vertexShader)},
        {"{fLog}", shaderInfoLog(shaders.fragmentShader)},
        {"{pLog511}", programLog.substr(0, 511)},
        {"{v}", std::to_string(shaders.vertexShader)},
        {"{f}", std::to_string(shaders.fragmentShader)},
        {"{p}", std::to_string(shaders.program)},
    };
    // Steps past each inserted value before searching on, so a value is not searched for its own
    // field. In "Shader {v}" with shader 1, the field at 7 becomes "1" and the search resumes at
    // 8. The closing brace is part of the field, so {v} does not match the start of {vLog}.
    for (const auto& [field, value] : fields)
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at))
            text.replace(at, field.size(), value), at += value.size();
    return text;
}

// Releasing a program without a geometry stage detaches name 0, which leaves GL_INVALID_VALUE
// pending; the window library would report it when the next test makes the context current.
class ShaderGlTest : public GlTest
{
protected:
    void TearDown() override
    {
        // One call to glGetError may clear just one of several flags, hence the loop. It runs
        // before the base class takes its own teardown steps.
        while (glGetError() != GL_NO_ERROR) {
        }
        GlTest::TearDown();
    }
};

class ShaderProgramBuild : public ShaderGlTest, public ::testing::WithParamInterface<BuildCase>
{
};

TEST_P(ShaderProgramBuild, WritesTheDriversDiagnosticsAndLeavesTheRightObjects)
{
    // Without the setting a repeated source would compile with no log, and the cases that expect a
    // warning would fail for a reason outside the build.
    ASSERT_TRUE(shaderCacheOff);
    const BuildCase& buildCase = GetParam();
    const ScratchDirectory directory;
    const fs::path vertexPath = directory.writeFile("shader.vert", buildCase.vertexText);
    // Just the path so far; the switch decides what, if anything, is put there.
    const fs::path fragmentPath = directory / "shader.frag";
    switch (buildCase.fragment) {
    case Fragment::Text:
        directory.writeFile("shader.frag", buildCase.fragmentText);
        break;
    case Fragment::Missing:
        break;
    case Fragment::Empty:
        directory.writeFile("shader.frag", "");
        break;
    case Fragment::Directory:
        directory.makeDirectory("shader.frag");
        break;
    case Fragment::Fifo:
        directory.makeFifo("shader.frag");
        break;
    }

    std::vector<GLuint> hookCalls;
    // Neither -1 can be a true answer, so a hook that never ran is told apart from one that saw no
    // shaders or an unlinked program.
    GLint attachedAtHook = -1;
    GLint linkedAtHook = -1;
    const auto hook = [&](GLuint program) {
        hookCalls.push_back(program);
        attachedAtHook = programParameter(program, GL_ATTACHED_SHADERS);
        linkedAtHook = programParameter(program, GL_LINK_STATUS);
        // The error stays pending through the link and validation until the build asks for it at
        // the end, and then comes out as 1281.
        if (buildCase.hookRaisesGlError)
            glUseProgram(0xFFFFu); // not a program name: GL_INVALID_VALUE
    };

    // Declared outside the block below so that the object outlives the stream captures and can be
    // examined afterwards.
    std::optional<ShaderProgram> shaders;
    std::string errors;
    std::string log;
    {
        const CapturedStream errorStream(std::cerr);
        const CapturedStream logStream(std::clog);
        // Has to be in place before the build starts: the build runs on this same thread, so
        // nothing after it could free it from a blocked open.
        const FifoRescue rescue(fragmentPath);
        shaders.emplace(vertexPath.string(), fragmentPath.string(), hook);
        EXPECT_FALSE(rescue.stuck()) << "the build waited for a writer on the FIFO";
        // The texts are copied out before the block ends and the captures with it.
        errors = errorStream.text();
        log = logStream.text();
    }

    // Holds for every outcome: the shader objects are created before any file is read, so even a
    // missing source leaves both.
    EXPECT_TRUE(testGl.glIsShader(shaders->vertexShader));
    EXPECT_TRUE(testGl.glIsShader(shaders->fragmentShader));
    EXPECT_EQ(shaders->geometryShader, 0u);
    if (buildCase.outcome == Outcome::NotFound) {
        EXPECT_EQ(errors, notFoundLine);
        EXPECT_EQ(log, "");
        EXPECT_EQ(shaders->program, 0u);
        EXPECT_TRUE(hookCalls.empty()) << "no program, no hook";
        for (GLuint shader : {shaders->vertexShader, shaders->fragmentShader}) {
            // A source length of 0 shows that the readable vertex file was not handed over either.
            EXPECT_EQ(shaderParameter(shader, GL_SHADER_SOURCE_LENGTH), 0) << "no source given";
            EXPECT_EQ(shaderParameter(shader, GL_COMPILE_STATUS), GL_FALSE) << "not compiled";
        }
    } else {
        const std::string expectedErrors =
            buildCase.hookRaisesGlError ? std::to_string(GL_INVALID_VALUE) + "\n" : "";
        EXPECT_EQ(errors, expectedErrors);
        EXPECT_EQ(log, expand(buildCase.expectedLog, *shaders));
        // Guards the line above, whose expected text is built from the driver's own logs and would
        // match even if the driver had stopped giving the message this case is named for.
        EXPECT_NE(log.find(buildCase.logMustSay), std::string::npos)
            << "the fixture no longer makes the driver say \"" << buildCase.logMustSay << '"';
        ASSERT_NE(shaders->program, 0u);
        EXPECT_TRUE(testGl.glIsProgram(shaders->program));
        EXPECT_EQ(programParameter(shaders->program, GL_LINK_STATUS),
                  buildCase.outcome == Outcome::Linked ? GL_TRUE : GL_FALSE);
        // Comparing with a list of one checks both that the hook ran once and that it was given
        // this program.
        EXPECT_EQ(hookCalls, std::vector<GLuint>{shaders->program}) << "once, with the program";
        EXPECT_EQ(attachedAtHook, 2) << "the hook runs after both attachments";
        EXPECT_EQ(linkedAtHook, GL_FALSE) << "the hook runs before the link";
    }

    // Copied first, because the object that holds the names is gone after reset.
    const GLuint names[] = {shaders->vertexShader, shaders->fragmentShader, shaders->program};
    shaders.reset();
    // GL keeps a deleted shader alive while it is attached to a program, so this also relies on
    // the teardown detaching before it deletes.
    EXPECT_FALSE(testGl.glIsShader(names[0])) << "the vertex shader is deleted";
    EXPECT_FALSE(testGl.glIsShader(names[1])) << "the fragment shader is deleted";
    // After a missing source the name is 0, which is never a program, so the check holds there
    // too.
    EXPECT_FALSE(testGl.glIsProgram(names[2])) << "the program is deleted";
}

// A failed compile does not end the build: its case expects three messages in a row, for the
// shader, the link and the validation. The missing, empty, directory and FIFO cases share one
// outcome and differ only in how the read comes to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderProgramBuild,
    ::testing::Values(
        BuildCase{"both sources good: not a single line, the program linked", goodVertex,
                  Fragment::Text, goodFragment, Outcome::Linked, "", ""},
        BuildCase{"a missing fragment file", goodVertex, Fragment::Missing, "", Outcome::NotFound,
                  "", ""},
        BuildCase{"an empty fragment file counts as missing", goodVertex, Fragment::Empty, "",
                  Outcome::NotFound, "", ""},
        BuildCase{"a directory in the fragment file's place", goodVertex, Fragment::Directory, "",
                  Outcome::NotFound, "", ""},
        BuildCase{"a FIFO without a writer: not found at once, not a hang", goodVertex,
                  Fragment::Fifo, "", Outcome::NotFound, "", ""},
        BuildCase{"a compile that succeeds with a warning still gets its line", warningVertex,
                  Fragment::Text, plainFragment, Outcome::Linked, "Shader {v}\r\n{vLog}\n",
                  "warning: `unset' used uninitialized"},
        BuildCase{"a failed compile gets its line and the build still links (and fails)",
                  goodVertex, Fragment::Text, errorFragment, Outcome::LinkFailed,
                  "Shader {f}\r\n{fLog}\n"
                  "Program {p} link error: error: linking with uncompiled/unspecialized shader\n"
                  "Error validating shader {p}\n",
                  "error: `undeclared' undeclared"},
        BuildCase{"a link with only warnings is written all the same, cut to 511 characters",
                  goodVertex, Fragment::Text, fragmentWithUnfedInputs(), Outcome::Linked,
                  "Program {p} link error: {pLog511}\n",
                  "warning: fragment shader varying unfedInput0 not written by vertex shader"},
        BuildCase{"CR LF line ends compile as they are", withCrLf(goodVertex), Fragment::Text,
                  withCrLf(goodFragment), Outcome::Linked, "", ""},
        BuildCase{"a GL error the hook leaves pending is written as its bare code", goodVertex,
                  Fragment::Text, goodFragment, Outcome::Linked, "", "", true}));

// Keeps the case of the shortened log honest: with a link log of 511 characters or fewer it would
// pass without any cutting.
TEST_F(ShaderGlTest, TheLinkLogFixtureReallyExceeds511Characters)
{
    const ScratchDirectory directory;
    const CapturedStream logStream(std::clog);
    const ShaderProgram shaders(directory.writeFile("v.vert", goodVertex).string(),
                                directory.writeFile("f.frag", fragmentWithUnfedInputs()).string());

    const std::string fullLog = programInfoLog(shaders.program);
    // 511 is the 512-byte buffer of the build less its terminator.
    EXPECT_GT(fullLog.size(), 511u);
    EXPECT_EQ(logStream.text(), "Program " + std::to_string(shaders.program) +
                                    " link error: " + fullLog.substr(0, 511) + "\n");
}

} // namespace
