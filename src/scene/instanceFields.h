#pragma once

#include "render/glEntryPoints.h"

// Transforms in each instance field; every field pass draws all of them.
constexpr int fieldSize = 100000;

// GPU buffers written once by buildInstanceFields at start-up, read-only afterwards.
extern GLuint spriteQuad;
extern GLuint sphereField;
extern GLuint gaussField;
extern GLuint cubeField;
extern GLuint creditsTransform;

// Builds and uploads the sprite quad, the three fields and the credits transform.
void buildInstanceFields();
