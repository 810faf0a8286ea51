// The scene timeline: which scene each moment shows, how each scene moves the camera, and the
// camera upload, with the entry-point table pointed at recording functions.
#include "demo/sceneTimeline.h"

#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "support/demoStartUp.h"
#include "support/glCallRecorder.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"
#include "support/matrixUploads.h"
#include "support/savedDemoState.h"

#include <glm/gtc/type_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

// Matrices built by hand from their entries, independently of the GLM calls the timeline uses.
glm::mat4 translation(float x, float y, float z)
{
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(x, y, z, 1.0f);
    return m;
}

double toRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

glm::mat4 rotationAboutX(double degrees)
{
    const float c = static_cast<float>(std::cos(toRadians(degrees)));
    const float s = static_cast<float>(std::sin(toRadians(degrees)));
    glm::mat4 m(1.0f);
    m[1] = glm::vec4(0.0f, c, s, 0.0f);
    m[2] = glm::vec4(0.0f, -s, c, 0.0f);
    return m;
}

glm::mat4 rotationAboutY(double degrees)
{
    const float c = static_cast<float>(std::cos(toRadians(degrees)));
    const float s = static_cast<float>(std::sin(toRadians(degrees)));
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c, 0.0f, -s, 0.0f);
    m[2] = glm::vec4(s, 0.0f, c, 0.0f);
    return m;
}

// Some camera no scene would leave, to show a scene that should ignore it does.
glm::mat4 strayCamera()
{
    return rotationAboutX(33.0) * translation(7.0f, -3.0f, 120.0f);
}

::testing::AssertionResult matricesNear(const glm::mat4& actual, const glm::mat4& expected,
                                        float tolerance)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(std::abs(actual[c][r] - expected[c][r]) <= tolerance))
                return ::testing::AssertionFailure()
                       << "column " << c << " row " << r << ": " << actual[c][r] << " instead of "
                       << expected[c][r];
    return ::testing::AssertionSuccess();
}

// The uniform uploads of modelViewMatrix during a frame, captured by value.
std::vector<glm::mat4>& uploadedCameras = MatrixUploads::matrices();

// Distinct names for every buffer and location, and a recorder in place of the driver.
class TimelineFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        spriteProgram = 7;
        modelViewMatrixLocation = 10;
        trMatrixLocation = 3;
        spriteQuad = 11;
        sphereField = 21;
        gaussField = 22;
        cubeField = 23;
        creditsTransform = 24;
        shaderTime = 0.0f;
        modelView = glm::mat4(1.0f);
        uploadedCameras.clear();
    }

    // The instance buffer the frame's pass pointed its transforms at, and how many it drew.
    static std::string boundInstanceBuffer()
    {
        const auto& calls = recordedGlCalls;
        const auto bind = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.starts_with("glBindBuffer(");
        });
        return bind == calls.end() ? "no buffer bound" : *bind;
    }
    static std::vector<std::string> draws()
    {
        std::vector<std::string> found;
        std::copy_if(recordedGlCalls.begin(), recordedGlCalls.end(), std::back_inserter(found),
                     [](const std::string& call) { return call.starts_with("glDraw"); });
        return found;
    }

    SavedDemoState savedState;
    GlCallRecorder recorder;
    MatrixUploads cameras; // after the recorder, to which it passes the calls on
};

struct SceneChoiceCase
{
    const char* why;
    float seconds;
    int scene;
    GLuint instanceBuffer;
    int instances;
};

void PrintTo(const SceneChoiceCase& choice, std::ostream* out)
{
    *out << choice.seconds << " s: " << choice.why;
}

class SceneChoice : public TimelineFrame, public ::testing::WithParamInterface<SceneChoiceCase>
{
};

TEST_P(SceneChoice, PicksTheSceneByStrictBoundsAndDrawsItsOneBuffer)
{
    const SceneChoiceCase& choice = GetParam();
    EXPECT_EQ(sceneAt(choice.seconds), choice.scene);

    int sceneState = 0;
    stepTimeline(choice.seconds, sceneState);
    EXPECT_EQ(boundInstanceBuffer(),
              glCall("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, choice.instanceBuffer));
    EXPECT_THAT(draws(),
                ::testing::ElementsAre(
                    glCall("glDrawArraysInstanced", GLenum{GL_TRIANGLES}, 0, 6, choice.instances)));
}

// sphereField 21, gaussField 22, cubeField 23, creditsTransform 24.
INSTANTIATE_TEST_SUITE_P(
    Bounds, SceneChoice,
    ::testing::Values(
        SceneChoiceCase{"the run starts in the ball cloud", 0.0f, 1, 21, 100000},
        SceneChoiceCase{"just below a bound is still the earlier scene", 19.999f, 1, 21, 100000},
        SceneChoiceCase{"a bound belongs to the later scene", 20.0f, 2, 22, 100000},
        SceneChoiceCase{"scene 2 lasts to its bound", 39.999f, 2, 22, 100000},
        SceneChoiceCase{"scene 3 also draws the Gaussian cloud", 40.0f, 3, 22, 100000},
        SceneChoiceCase{"scene 4 also draws the Gaussian cloud", 48.0f, 4, 22, 100000},
        SceneChoiceCase{"scene 5 alone draws the cube", 60.0f, 5, 23, 100000},
        SceneChoiceCase{"the credits start at 75 s", 75.0f, 6, 24, 1},
        SceneChoiceCase{"the credits last until the run ends", 200.0f, 6, 24, 1}));

struct CameraCase
{
    const char* why;
    glm::mat4 cameraBefore;
    int sceneStateBefore;
    float clockBefore;
    float seconds;
    int frames;
    glm::mat4 expectedCamera;
    float tolerance; // 0: the entries are exact in single precision
    int expectedSceneState;
    float expectedClock;
};

void PrintTo(const CameraCase& camera, std::ostream* out)
{
    *out << camera.why;
}

class SceneCamera : public TimelineFrame, public ::testing::WithParamInterface<CameraCase>
{
};

TEST_P(SceneCamera, MovesTheCameraBeforeThePassAndUploadsIt)
{
    const CameraCase& camera = GetParam();
    modelView = camera.cameraBefore;
    int sceneState = camera.sceneStateBefore;
    shaderTime = camera.clockBefore;

    for (int frame = 0; frame < camera.frames; ++frame)
        stepTimeline(camera.seconds, sceneState);

    EXPECT_TRUE(matricesNear(modelView, camera.expectedCamera, camera.tolerance));
    EXPECT_EQ(sceneState, camera.expectedSceneState);
    // Within a few units in the last place: a sum of steps is not the literal it adds up to.
    EXPECT_FLOAT_EQ(shaderTime, camera.expectedClock);
    ASSERT_EQ(uploadedCameras.size(), static_cast<std::size_t>(camera.frames));
    EXPECT_TRUE(matricesNear(uploadedCameras.back(), modelView, 0.0f))
        << "the upload carries the camera of the same frame";
}

const float sin05 = std::sin(0.5f);
const float cos05 = std::cos(0.5f);

INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneCamera,
    ::testing::Values(
        CameraCase{"the first frame of the run turns by 0 and steps back one unit", glm::mat4(1.0f),
                   0, 0.0f, 0.0f, 1, translation(0.0f, 0.0f, -1.0f), 0.0f, 0, 0.001f},
        CameraCase{"scene 1 compounds: the last camera, turned by the clock in degrees about y, "
                   "then stepped back",
                   translation(2.0f, 0.0f, -30.0f), 0, 0.5f, 5.0f, 1,
                   translation(2.0f, 0.0f, -30.0f) * rotationAboutY(0.5) *
                       translation(0.0f, 0.0f, -1.0f),
                   1e-5f, 0, 0.501f},
        CameraCase{"scene 2 rebuilds from the identity: 100 x clock degrees about x, then the "
                   "sine and cosine offset (the clock read is the one before this frame's pass)",
                   strayCamera(), 0, 0.5f, 30.0f, 1,
                   rotationAboutX(50.0) * translation(50.0f * sin05, 25.0f * cos05, 50.0f * cos05),
                   1e-4f, 0, 0.501f},
        CameraCase{"scene 3's first frame starts from the identity whatever scene 2 left",
                   strayCamera(), 0, 0.3f, 40.0f, 1, translation(1.0f, 0.0f, 0.0f), 0.0f, 2,
                   0.301f},
        CameraCase{"scene 3 sets up once, then adds one unit along x per frame", strayCamera(), 0,
                   0.0f, 41.0f, 10, translation(10.0f, 0.0f, 0.0f), 0.0f, 2, 0.01f},
        CameraCase{"scene 4's first frame starts at z = -500 and takes its first step",
                   translation(300.0f, 0.0f, 0.0f), 2, 0.0f, 48.0f, 1,
                   translation(0.0f, 0.0f, -499.0f), 0.0f, 3, 0.001f},
        CameraCase{"scene 4 still sets up when scene 3 was skipped", strayCamera(), 0, 0.0f, 50.0f,
                   1, translation(0.0f, 0.0f, -499.0f), 0.0f, 3, 0.001f},
        CameraCase{"scene 4 sets up once, then adds one unit along z per frame", strayCamera(), 2,
                   0.0f, 59.0f, 12, translation(0.0f, 0.0f, -488.0f), 0.0f, 3, 0.012f},
        CameraCase{"scene 6 resets the camera every frame and freezes the clock", strayCamera(), 3,
                   0.7f, 80.0f, 3, glm::mat4(1.0f), 0.0f, 3, 0.7f}));

TEST_F(TimelineFrame, SceneFiveLooksAtTheOriginFromTheClocksEyePointPushedBack)
{
    shaderTime = 0.5f;
    int sceneState = 3;
    stepTimeline(65.0f, sceneState);

    // Looking from the eye at the origin puts the eye at the view origin and the origin straight
    // ahead; the extra factor then moves both 200 units along -z.
    const glm::vec3 eye(25.0f * sin05, 25.0f * cos05, 25.0f * cos05);
    const float distance = glm::length(eye);
    const glm::vec4 eyeSeen = modelView * glm::vec4(eye, 1.0f);
    const glm::vec4 originSeen = modelView * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(eyeSeen.x, 0.0f, 1e-3f);
    EXPECT_NEAR(eyeSeen.y, 0.0f, 1e-3f);
    EXPECT_NEAR(eyeSeen.z, -200.0f, 1e-3f);
    EXPECT_NEAR(originSeen.x, 0.0f, 1e-3f);
    EXPECT_NEAR(originSeen.y, 0.0f, 1e-3f);
    EXPECT_NEAR(originSeen.z, -200.0f - distance, 1e-3f);
    // +y stays up: it has no sideways part on screen and points upwards.
    const glm::vec4 upSeen = modelView * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(upSeen.x, 0.0f, 1e-5f);
    EXPECT_GT(upSeen.y, 0.0f);
    EXPECT_EQ(sceneState, 3);
    EXPECT_EQ(shaderTime, 0.501f);
}

TEST_F(TimelineFrame, SceneFiveAtClockZeroLooksFromAboveAndInFront)
{
    int sceneState = 3;
    stepTimeline(60.0f, sceneState);
    const glm::vec4 eyeSeen = modelView * glm::vec4(0.0f, 25.0f, 25.0f, 1.0f);
    EXPECT_TRUE(matricesNear(
        glm::mat4(eyeSeen, eyeSeen, eyeSeen, eyeSeen),
        glm::mat4(glm::vec4(0.0f, 0.0f, -200.0f, 1.0f), glm::vec4(0.0f, 0.0f, -200.0f, 1.0f),
                  glm::vec4(0.0f, 0.0f, -200.0f, 1.0f), glm::vec4(0.0f, 0.0f, -200.0f, 1.0f)),
        1e-3f));
}

TEST_F(TimelineFrame, UploadsTheCameraAfterThePassWithTheProgramCurrentOnlyForTheUpload)
{
    for (float seconds : {0.0f, 30.0f, 45.0f, 50.0f, 70.0f, 90.0f}) {
        recordedGlCalls.clear();
        int sceneState = 0;
        stepTimeline(seconds, sceneState);
        const auto& calls = recorder.calls();
        ASSERT_GE(calls.size(), 3u);
        const std::vector<std::string> tail(calls.end() - 3, calls.end());
        EXPECT_EQ(tail[0], glCall("glUseProgram", 7u)) << seconds << " s";
        EXPECT_TRUE(tail[1].starts_with("glUniformMatrix4fv(10, 1, 0, @")) << tail[1];
        EXPECT_EQ(tail[2], glCall("glUseProgram", 0u)) << seconds << " s";
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) {
                                    return call.starts_with("glUniformMatrix4fv(");
                                }),
                  1)
            << "neither pass uploads the camera itself, " << seconds << " s";
    }
}

TEST_F(TimelineFrame, RunsTheScenesInOrderOverAWholeRun)
{
    // One frame every 0.25 s from 0 to 90 s: the camera after each scene's last frame follows
    // from that scene's rule, and the set-ups run once each.
    int sceneState = 0;
    std::vector<int> scenes;
    for (int quarter = 0; quarter <= 360; ++quarter) {
        const float seconds = quarter * 0.25f;
        if (scenes.empty() || scenes.back() != sceneAt(seconds))
            scenes.push_back(sceneAt(seconds));
        stepTimeline(seconds, sceneState);
        if (quarter == 191) {
            // 47.75 s, the last frame of scene 3: 32 frames from 40 s.
            EXPECT_TRUE(matricesNear(modelView, translation(32.0f, 0.0f, 0.0f), 0.0f));
        }
        if (quarter == 239) {
            // 59.75 s, the last frame of scene 4: 48 frames from 48 s.
            EXPECT_TRUE(matricesNear(modelView, translation(0.0f, 0.0f, -452.0f), 0.0f));
        }
    }
    EXPECT_THAT(scenes, ::testing::ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(sceneState, 3);
    EXPECT_TRUE(matricesNear(modelView, glm::mat4(1.0f), 0.0f));
    // 300 field frames before the credits, and the credits leave the clock alone.
    EXPECT_NEAR(shaderTime, 0.300f, 1e-4f);
}

// On the real GL after the demo's own start-up: the uniform holds what the frame computed.
using TimelineOnGl = DemoOnGlTest;

TEST_F(TimelineOnGl, ModelViewMatrixHoldsTheCameraOfTheFrameJustStepped)
{
    int sceneState = 0;
    shaderTime = 0.25f;
    for (float seconds : {0.0f, 30.0f, 44.0f, 54.0f, 67.0f, 81.0f}) {
        stepTimeline(seconds, sceneState);
        glm::mat4 uniform(0.0f);
        testGl.glGetUniformfv(spriteProgram, modelViewMatrixLocation, glm::value_ptr(uniform));
        EXPECT_TRUE(matricesNear(uniform, modelView, 0.0f)) << seconds << " s";
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0) << seconds << " s";
    }
}

} // namespace
