/*
 * The new window size becomes one picture rectangle, and projection and viewport are both set from
 * it, so the two agree on the picture's proportions.
 */
#include "desktop/pictureResize.h"

#include "demo/pictureViewport.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"

void resizePicture(unsigned width, unsigned height, sf::Vector2u screenSize)
{
    PictureViewport picture{0, 0, static_cast<int>(width), static_cast<int>(height)};
    if (sf::Vector2u(width, height) == screenSize)
        picture = fitPicture(width, height);
    updateProjection(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
    glViewport(picture.x, picture.y, picture.width, picture.height);
}
