#pragma once

#include "render/glEntryPoints.h"

// GPU buffers written once by buildInstanceFields at start-up, read-only afterwards.
extern GLuint spriteQuad;
extern GLuint sphereField;
extern GLuint gaussField;
extern GLuint cubeField;
extern GLuint creditsTransform;

// Builds the sprite quad, the three fields and the credits transform (scene/instanceFields.h)
// and uploads them into those buffers, with the sprite program in use.
void buildInstanceFields();
