#include "demo/displayTimeline.h"

#include "demo/sceneTimeline.h"
#include "render/spritePasses.h"

#include <cmath>

float displayMoment(std::int64_t frame)
{
    // One correctly rounded division: a frame on a whole second lands exactly on it.
    return static_cast<float>(static_cast<double>(frame) / displayRate);
}

std::int64_t firstFrameAt(double seconds, int rate)
{
    // A moment written in decimals, such as 0.1 s, is a hair off in binary: a frame within a
    // nanosecond of it counts as on it.
    return static_cast<std::int64_t>(std::ceil(seconds * rate - 1e-9));
}

std::int64_t firstDisplayFrameAt(double seconds)
{
    return firstFrameAt(seconds, displayRate);
}

std::int64_t displayFrameOfVideoFrame(std::int64_t videoFrame, int fps)
{
    return videoFrame * displayRate / fps;
}

void advanceUntil(DisplayTimeline& timeline, std::int64_t frame)
{
    for (; timeline.nextFrame < frame; ++timeline.nextFrame)
        timeline.lastScene =
            advanceTimeline(displayMoment(timeline.nextFrame), timeline.sceneState);
}

std::int64_t startAt(DisplayTimeline& timeline, double seconds)
{
    const std::int64_t first = firstDisplayFrameAt(seconds);
    if (first > 0) {
        advanceUntil(timeline, first);
        uploadCamera();
    }
    return first;
}

std::int64_t restartAt(DisplayTimeline& timeline, double seconds)
{
    timeline = DisplayTimeline{};
    shaderTime = 0.0f;
    modelView = glm::mat4(1.0f);
    uploadCameraMatrix(glm::mat4(0.0f));
    return startAt(timeline, seconds);
}

void drawDisplayFrame(DisplayTimeline& timeline, std::int64_t frame)
{
    // The camera uniform still holds what the last frame drew with, so a repeat matches it.
    if (frame >= timeline.nextFrame) {
        advanceUntil(timeline, frame);
        if (frame > 0)
            uploadCamera();
        advanceUntil(timeline, frame + 1);
    }
    drawScenePass(timeline.lastScene);
}
