#pragma once

#include "render/glEntryPoints.h"

// The field pass's clock: a sawtooth in [0, 1) advanced by 0.001 per field pass.
extern float shaderTime;

// The sprite textures, written once by the entry function at start-up.
extern GLuint ballTexture;
extern GLuint creditsTexture;

// Moves the field pass's clock one step on, as each field pass does before it draws.
void advanceShaderTime();

// Draws all 100,000 transforms of an instance field as ball sprites, in one instanced draw,
// at the pass clock as it stands.
void drawFieldSprites(GLuint buffer);

// One field pass: the clock's step, then the draw.
void drawField(GLuint buffer);

// Draws the single credits sprite.
void drawCredits();
