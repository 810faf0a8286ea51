#pragma once

#include "render/glEntryPoints.h"

// Makes a mipmapped RGBA texture from decoded pixels, 4 bytes each, rows from the picture's top
// down, and leaves it bound to unit 0; returns its name. Whoever decodes the image calls it.
GLuint uploadTexture(GLsizei width, GLsizei height, const void* rgbaPixels);
