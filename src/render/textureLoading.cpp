#include "render/textureLoading.h"

#include "render/assetFiles.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/System/Err.hpp>

namespace {

// The image loader opens the path with fopen, so only missing and regular files reach it; the
// rest is refused in the loader's own words.
bool refusedAsNotRegular(const std::string& path)
{
    if (isMissingOrRegularFile(path))
        return false;
    sf::err() << "Failed to load image \"" << path << "\". Reason: Not a regular file" << std::endl;
    return true;
}

} // namespace

GLuint loadTexture(std::string path)
{
    if (refusedAsNotRegular(path))
        return failedTexture;
    sf::Image image;
    // sf::Image writes the reason on sf::err() itself; there is nothing to add.
    if (!image.loadFromFile(path))
        return failedTexture;

    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    // sf::Image rows run from the top of the picture down, so the top row lands at t = 0; rows
    // of 4-byte pixels suit the default unpack alignment of 4 at any width.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.getSize().x),
                 static_cast<GLsizei>(image.getSize().y), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.getPixelsPtr());
    // The mipmapped minification filter samples the whole chain, so it is made here, once.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    return name;
}
