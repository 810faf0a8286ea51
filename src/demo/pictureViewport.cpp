#include "demo/pictureViewport.h"

#include <cstdint>

PictureViewport fitPicture(unsigned framebufferWidth, unsigned framebufferHeight)
{
    const std::int64_t width = framebufferWidth;
    const std::int64_t height = framebufferHeight;
    PictureViewport fitted{0, 0, static_cast<int>(width), static_cast<int>(height)};
    // Wider than 16:9: bars left and right; narrower: bars above and below. Sides are rounded
    // to the nearest pixel, and an odd spare pixel goes to the right or the top.
    if (width * 9 > height * 16)
        fitted.width = static_cast<int>((height * 16 + 4) / 9);
    else
        fitted.height = static_cast<int>((width * 9 + 8) / 16);
    fitted.x = static_cast<int>((width - fitted.width) / 2);
    fitted.y = static_cast<int>((height - fitted.height) / 2);
    return fitted;
}
