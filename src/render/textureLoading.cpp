#include "render/textureLoading.h"

// Placeholder until texture loading lands.
GLuint loadTexture(std::string)
{
    return failedTexture;
}
