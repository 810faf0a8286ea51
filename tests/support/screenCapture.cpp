#include "support/screenCapture.h"

#include "support/programRun.h"

#include <SFML/Graphics/Image.hpp>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <stdexcept>

ScreenCamera::ScreenCamera(const XvfbServer& server)
    : display(XOpenDisplay(server.display().c_str()))
{
    if (display == nullptr)
        throw std::runtime_error("cannot open " + server.display());
}

ScreenCamera::~ScreenCamera()
{
    XCloseDisplay(display);
}

ScreenShot ScreenCamera::take()
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        throw std::runtime_error("XGetImage failed");
    ScreenShot shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgba.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
    // The masks say where each channel sits in a pixel value, whatever the visual.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
    };
    std::uint8_t* out = shot.rgba.data();
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = channel(pixel, image->red_mask);
            *out++ = channel(pixel, image->green_mask);
            *out++ = channel(pixel, image->blue_mask);
            *out++ = 255;
        }
    XDestroyImage(image);
    return shot;
}

void saveScreenShot(const ScreenShot& shot, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    sf::Image image;
    image.create(static_cast<unsigned>(shot.width), static_cast<unsigned>(shot.height),
                 shot.rgba.data());
    image.saveToFile(path.string());
}
