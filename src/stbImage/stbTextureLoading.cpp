// Texture loading where SFML's image class is not built, in the browser and on Windows:
// stb_image decodes the PNG as the desktop's loader does (the browser's own decoder would zero
// the colour of transparent texels, which darkens the sprites' fringes once mipmapped, and SFML's
// image class would bring its whole graphics module and FreeType to Windows), and the shared
// upload makes the texture.
#include "render/assetFiles.h"
#include "render/textureLoading.h"
#include "render/textureUpload.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <iostream>
#include <stb_image.h>

GLuint loadTexture(std::string path)
{
    // The decoder opens the path with fopen; a FIFO would keep it waiting for ever.
    if (!isMissingOrRegularFile(path)) {
        std::cerr << "Failed to load image \"" << path << "\". Reason: Not a regular file"
                  << std::endl;
        return failedTexture;
    }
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
