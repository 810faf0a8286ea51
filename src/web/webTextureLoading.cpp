// Texture loading on the web: stb_image decodes the PNG exactly as the desktop's loader does
// (the browser's own decoder would zero the colour of transparent texels, which darkens the
// sprites' fringes once mipmapped), and the shared upload makes the texture.
#include "render/textureLoading.h"
#include "render/textureUpload.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <iostream>
#include <stb_image.h>

GLuint loadTexture(std::string path)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        std::cerr << "Failed to load image \"" << path << "\". Reason: " << stbi_failure_reason()
                  << std::endl;
        return failedTexture;
    }
    const GLuint name = uploadTexture(width, height, pixels);
    stbi_image_free(pixels);
    return name;
}
