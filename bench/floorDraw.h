#pragma once

#include "benchPrograms.h"

#include <glm/mat4x4.hpp>

// The floor: the same 100,000 sprites with nothing of ours around them. Its own copies of the
// quad and of one field, its own vertex array object whose layout is set once, the pass-through
// program, and per frame only a clear, one instanced draw and a glFinish.
struct FloorDraw
{
    GLuint vertexArray = 0;
    GLuint program = 0;
    GLint perspectiveMatrix = -1;
    GLint modelViewMatrix = -1;
};

FloorDraw makeFloorDraw(GLuint fieldBuffer, const ProgramInterface& passThrough);

// Binds what the floor draws with and uploads the camera; the texture is the demo's ball.
void prepareFloorDraw(const FloorDraw& floor, const glm::mat4& camera);

void floorFrame();

// Own copy of a buffer's contents, so the floor touches nothing of the demo's.
GLuint copyOfBuffer(GLuint source);
