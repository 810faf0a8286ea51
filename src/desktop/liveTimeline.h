#pragma once

#include "demo/displayTimeline.h"

#include <glm/mat4x4.hpp>

#include <cstdint>

// The timeline as the live demo draws it, one frame per frame of the window: stepped once a
// frame (motion follows the frames drawn), or with --steady in the steps of a 60 Hz display.
// In a window it can also be held on the picture last drawn and sent to any moment.
class LiveTimeline
{
public:
    // Starts at `fromSeconds` with the state a 60 Hz display has reached there.
    LiveTimeline(bool steady, double fromSeconds);

    // Draws the frame at this moment of the demo; while held, the held picture again.
    void drawFrame(float seconds);

    // Holds the picture last drawn: the same pass with the same camera, frame after frame.
    void hold();
    // Goes on from the held state, as the frame after it.
    void release();
    bool held() const { return isHeld; }

    // Lands on the state a 60 Hz display has at `seconds`, exactly as a run started there: the
    // next frame is that run's first. While held, that first frame is the one held.
    void seek(double seconds);

    // The display frame shown (while held, the one held) and the scene it is in.
    std::int64_t shownFrame() const;
    int scene() const { return timeline.lastScene; }

private:
    void stepOneFrame(float seconds);

    bool steady;
    bool isHeld = false;
    DisplayTimeline timeline;
    // The camera the pass last drawn was drawn with: the frame before its own.
    glm::mat4 drawnCamera;
    double lastSeconds;
    std::int64_t heldFrame = 0;
};
