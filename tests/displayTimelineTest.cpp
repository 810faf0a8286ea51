// The timeline as a 60 Hz display steps it: frame numbers to moments and scenes, exact at the
// bounds; a capture's frames; and skipping ahead without drawing, which must leave
// the state, and the camera a frame is drawn with, exactly as stepping every frame does.
#include "demo/displayTimeline.h"

#include "capture/frameRange.h"
#include "demo/sceneTimeline.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "scene/instanceFields.h"
#include "support/glCallRecorder.h"
#include "support/matrixUploads.h"
#include "support/savedDemoState.h"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

struct MomentCase
{
    std::int64_t frame;
    float moment;
    int scene;
};

TEST(DisplayFrames, ShowMomentsTakenFromTheFrameNumberExactlyAtEverySceneBound)
{
    const MomentCase cases[] = {
        {0, 0.0f, 1},
        {1199, 1199.0f / 60.0f, 1},
        {1200, 20.0f, 2},
        {2399, 2399.0f / 60.0f, 2},
        {2400, 40.0f, 3},
        {2880, 48.0f, 4},
        {3599, 3599.0f / 60.0f, 4},
        {3600, 60.0f, 5},
        {4499, 4499.0f / 60.0f, 5},
        {4500, 75.0f, 6},
        {5159, 5159.0f / 60.0f, 6},
    };
    for (const MomentCase& c : cases) {
        EXPECT_EQ(displayMoment(c.frame), c.moment) << "frame " << c.frame;
        EXPECT_EQ(sceneAt(displayMoment(c.frame)), c.scene) << "frame " << c.frame;
    }
}

TEST(DisplayFrames, TheFirstFrameAtAMomentIsTheOneOnItOrJustAfter)
{
    struct Case
    {
        double seconds;
        int rate;
        std::int64_t frame;
    };
    const Case cases[] = {
        {0.0, 60, 0}, {20.0, 60, 1200}, {41.0, 60, 2460},    {70.0, 60, 4200},  {0.1, 30, 3},
        {0.1, 60, 6}, {0.01, 60, 1},    {1.0 / 60.0, 60, 1}, {85.99, 60, 5160}, {3.3, 25, 83},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstFrameAt(c.seconds, c.rate), c.frame) << c.seconds << " s at " << c.rate;
}

TEST(DisplayFrames, AVideoFrameShowsTheLastDisplayFrameAtOrBeforeItsMoment)
{
    struct Case
    {
        std::int64_t videoFrame;
        int fps;
        std::int64_t displayFrame;
    };
    const Case cases[] = {
        {0, 60, 0},  {1200, 60, 1200}, {1, 30, 2}, {600, 30, 1200},
        {1, 120, 0}, {3, 120, 1},      {2, 25, 4}, {1, 25, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayFrameOfVideoFrame(c.videoFrame, c.fps), c.displayFrame)
            << "video frame " << c.videoFrame << " at " << c.fps;
}

TEST(CaptureFrames, TheTrackHoldsTheFramesWhoseMomentsLieBeforeItsEnd)
{
    struct Case
    {
        std::uint64_t samples;
        unsigned rate;
        int fps;
        std::int64_t frames;
    };
    const Case cases[] = {
        {86 * 48000, 48000, 60, 5160},     // the whole demo
        {86 * 48000 + 1, 48000, 60, 5161}, // a sample more reaches one more frame's moment
        {86 * 48000, 48000, 25, 2150},
        {1, 48000, 60, 1},
        {0, 48000, 60, 0},
        {44100, 44100, 30, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(framesWithinTrack(TrackLength{c.samples, c.rate}, c.fps), c.frames)
            << c.samples << " samples at " << c.rate << " Hz, " << c.fps << " fps";
}

// The uniform uploads of modelViewMatrix during a frame, captured by value.
std::vector<glm::mat4>& uploadedCameras = MatrixUploads::matrices();

// Every GL call recorded instead of drawn, and the camera uploads kept by value.
class SkippingAhead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        spriteProgram = 7;
        modelViewMatrixLocation = 10;
        trMatrixLocation = 3;
        restart();
    }

    // The state at the start of a run.
    static void restart()
    {
        shaderTime = 0.0f;
        modelView = glm::mat4(1.0f);
        uploadedCameras.clear();
        recordedGlCalls.clear();
    }

    static int draws()
    {
        int count = 0;
        for (const std::string& call : recordedGlCalls)
            count += call.starts_with("glDrawArraysInstanced") ? 1 : 0;
        return count;
    }

    SavedDemoState savedState;
    GlCallRecorder recorder;
    MatrixUploads cameras; // after the recorder, to which it passes the calls on
};

TEST_F(SkippingAhead, DrawsAFrameWithTheStateAndCameraOfStepping60HzFramesUpToIt)
{
    // Inside each scene, and on the bounds where a one-time set-up runs.
    for (std::int64_t frame :
         {1, 700, 1200, 1300, 2400, 2500, 2880, 3000, 3600, 4200, 4500, 4600}) {
        restart();
        int sceneState = 0;
        for (std::int64_t m = 0; m < frame; ++m)
            stepTimeline(displayMoment(m), sceneState);
        const glm::mat4 cameraDrawnWith = modelView;
        stepTimeline(displayMoment(frame), sceneState);
        const glm::mat4 steppedCamera = modelView;
        const float steppedClock = shaderTime;

        restart();
        DisplayTimeline timeline;
        drawDisplayFrame(timeline, frame);
        EXPECT_EQ(draws(), 1) << "frame " << frame;
        ASSERT_EQ(uploadedCameras.size(), 1u) << "frame " << frame;
        EXPECT_EQ(uploadedCameras.front(), cameraDrawnWith) << "frame " << frame;
        EXPECT_EQ(modelView, steppedCamera) << "frame " << frame;
        EXPECT_EQ(shaderTime, steppedClock) << "frame " << frame;
        EXPECT_EQ(timeline.sceneState, sceneState) << "frame " << frame;
        EXPECT_EQ(timeline.nextFrame, frame + 1);
        EXPECT_EQ(timeline.lastScene, sceneAt(displayMoment(frame)));
    }
}

TEST_F(SkippingAhead, TheFirstFrameDrawsWithTheGlsOwnCameraAsTheDemoDoes)
{
    DisplayTimeline timeline;
    drawDisplayFrame(timeline, 0);
    EXPECT_TRUE(uploadedCameras.empty());
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(shaderTime, 0.001f);
}

TEST_F(SkippingAhead, AFrameAlreadyDrawnIsDrawnAgainUnchanged)
{
    DisplayTimeline timeline;
    drawDisplayFrame(timeline, 90);
    const glm::mat4 camera = modelView;
    const float clock = shaderTime;
    uploadedCameras.clear();
    drawDisplayFrame(timeline, 90);
    drawDisplayFrame(timeline, 89);
    EXPECT_TRUE(uploadedCameras.empty());
    EXPECT_EQ(draws(), 3);
    EXPECT_EQ(modelView, camera);
    EXPECT_EQ(shaderTime, clock);
    EXPECT_EQ(timeline.nextFrame, 91);
}

} // namespace
