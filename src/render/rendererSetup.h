#pragma once

#include "render/glEntryPoints.h"

#include <glm/mat4x4.hpp>

// Written once by initRenderer before the frame loop, read afterwards; projection's first two
// columns are rewritten by updateProjection on every resize.
extern GLuint spriteProgram;
extern GLint perspectiveMatrixLocation;
extern GLint modelViewMatrixLocation;
extern GLint trMatrixLocation;
extern GLint positionLocation;
extern GLint texcoordLocation;
extern GLint rgbTintLocation;
extern GLint timeLocation;
extern GLuint vertexArray;
extern glm::mat4 projection;

// Records the program, looks up its interface, uploads the projection, binds the one vertex
// array, builds the buffers and sets the fixed GL state. Returns the GL error pending at the end.
GLenum initRenderer(GLuint program);

// Puts a program rebuilt during the run in the place of the one the passes draw with, set up as
// at start-up: its interface looked up and the projection uploaded to it. The transform columns
// the old program's passes left enabled are put back as a fresh vertex array has them, since
// the new program may place other inputs there. The camera is the timeline's to upload.
void switchSpriteProgram(GLuint program);

// Fits the projection to a window of this size and uploads it.
void updateProjection(unsigned width, unsigned height);
