#include "render/spritePasses.h"

// Placeholder until the sprite passes land.
float shaderTime = 0.0f;
GLuint ballTexture = 0;
GLuint creditsTexture = 0;

void drawField(GLuint) {}
void drawCredits() {}
