#pragma once

#include "render/glEntryPoints.h"

#include <string>

// What loadTexture returns when the image cannot be opened or decoded: all 32 bits set.
constexpr GLuint failedTexture = ~GLuint{0};

// Each platform decodes with its own image library and uploads through uploadTexture:
// desktop/desktopTextureLoading.cpp with SFML; the browser and Windows with stb_image, in
// stbImage/stbTextureLoading.cpp.
// Decodes an image file into a mipmapped RGBA texture, left bound to unit 0, and returns its
// name; on failure returns failedTexture without touching the GL (the image loader says why).
GLuint loadTexture(std::string path);
