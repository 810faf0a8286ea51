#pragma once

// The process-wide state the passes and the timeline read and write, saved at construction and
// put back at destruction, so a test can point it at made-up names and leave the real ones intact.
// Make it after startDemoRendererOnce() where a test uses the real names, or it puts back zeros.
#include "render/glEntryPoints.h"

#include <glm/mat4x4.hpp>

class SavedDemoState
{
public:
    SavedDemoState();
    ~SavedDemoState();
    SavedDemoState(const SavedDemoState&) = delete;
    SavedDemoState& operator=(const SavedDemoState&) = delete;

private:
    GLuint program;
    GLint modelViewLocation, trMatrix, position, texcoord, rgbTint, time;
    GLuint quad, sphere, gauss, cube, credits, ball, creditsCard;
    float clock;
    glm::mat4 camera;
};
