#include "desktop/liveTimeline.h"

#include "demo/sceneTimeline.h"

#include <cmath>

namespace {

std::int64_t displayFrameAt(double seconds)
{
    return static_cast<std::int64_t>(std::floor(seconds * displayRate));
}

} // namespace

LiveTimeline::LiveTimeline(bool steady, double fromSeconds)
    : steady(steady), lastSeconds(fromSeconds)
{
    startAt(timeline, fromSeconds);
    drawnCamera = uploadedCamera();
}

void LiveTimeline::drawFrame(float seconds)
{
    if (steady) {
        // Catches the state up with the clock in 60 Hz steps and draws only the last of them; a
        // frame that finds no step due shows the last one again, as a held one does.
        drawDisplayFrame(timeline, isHeld ? heldFrame : displayFrameAt(seconds));
    } else if (isHeld) {
        drawScenePass(timeline.lastScene);
    } else {
        stepOneFrame(seconds);
    }
    if (!isHeld)
        lastSeconds = seconds;
}

void LiveTimeline::stepOneFrame(float seconds)
{
    // The camera the pass draws with is kept for a hold.
    drawnCamera = uploadedCamera();
    stepTimeline(seconds, timeline.sceneState);
    timeline.lastScene = sceneAt(seconds);
}

void LiveTimeline::hold()
{
    if (isHeld)
        return;
    isHeld = true;
    heldFrame = steady ? timeline.nextFrame - 1 : displayFrameAt(lastSeconds);
    // The uniform already holds the camera of the next step; the held pass needs its own.
    if (!steady)
        uploadCameraMatrix(drawnCamera);
}

void LiveTimeline::release()
{
    if (!isHeld)
        return;
    isHeld = false;
    if (!steady)
        uploadCamera();
}

void LiveTimeline::seek(double seconds)
{
    const std::int64_t first = restartAt(timeline, seconds);
    lastSeconds = seconds;
    heldFrame = first;
    if (!isHeld || steady)
        return;
    // The first frame of a run started here, held: the frame after it is that run's second.
    drawnCamera = uploadedCamera();
    timeline.lastScene = advanceTimeline(static_cast<float>(seconds), timeline.sceneState);
}

std::int64_t LiveTimeline::shownFrame() const
{
    if (isHeld)
        return heldFrame;
    return steady ? timeline.nextFrame - 1 : displayFrameAt(lastSeconds);
}
