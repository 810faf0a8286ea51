#include "scene/instanceFields.h"

// Placeholder until the instance fields land.
GLuint spriteQuad = 0;
GLuint sphereField = 0;
GLuint gaussField = 0;
GLuint cubeField = 0;
GLuint creditsTransform = 0;

void buildInstanceFields() {}
