#include "render/assetFiles.h"
#include "render/textureLoading.h"
#include "render/textureUpload.h"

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

    // sf::Image rows run from the top of the picture down, as the upload wants them.
    return uploadTexture(static_cast<GLsizei>(image.getSize().x),
                         static_cast<GLsizei>(image.getSize().y), image.getPixelsPtr());
}
