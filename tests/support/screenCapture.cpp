/*
 * Reads the root window's pixels over an X connection and turns them into plain RGBA bytes that a
 * test can inspect or save. ScreenCamera holds the connection from construction to destruction,
 * and each take() is a fresh round trip to the server. The two waiting functions poll: one opens
 * its own connection to follow a window's position, the other takes shots until one has a lit
 * pixel.
 */
#include "support/screenCapture.h"

#include "support/programRun.h"

#include <SFML/Graphics/Image.hpp>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <chrono>
#include <stdexcept>
#include <unistd.h>

ScreenCamera::ScreenCamera(const XvfbServer& server) : ScreenCamera(server.display()) {}

ScreenCamera::ScreenCamera(const std::string& displayName)
    : display(XOpenDisplay(displayName.c_str()))
{
    // A constructor that throws runs no destructor, so XCloseDisplay never sees a null display.
    if (display == nullptr)
        throw std::runtime_error("cannot open " + displayName);
}

ScreenCamera::~ScreenCamera()
{
    XCloseDisplay(display);
}

ScreenShot ScreenCamera::take()
{
    // The root window spans the whole screen, so the shot includes the windows shown on it, at
    // their screen positions.
    const Window window = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        throw std::runtime_error("XGetImage failed");
    ScreenShot shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgba.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
    // The masks say where each channel sits in a pixel value, whatever the visual.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        // With the mask 0xff0000, whose lowest set bit is 16, the pixel 0x336699 gives 0x330000,
        // shifted down to 0x33.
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
    // XGetImage's result belongs to the caller; the shot already has its own copy of the pixels.
    XDestroyImage(image);
    return shot;
}

void saveScreenShot(const ScreenShot& shot, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    sf::Image image;
    image.create(static_cast<unsigned>(shot.width), static_cast<unsigned>(shot.height),
                 shot.rgba.data());
    // SFML picks the file format from the path's extension.
    image.saveToFile(path.string());
}

bool waitUntilWindowAt(const std::string& displayName, unsigned long window, int x, int y)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return false;
    // The move was asked for on another connection; this one sees it once the server has done it.
    bool there = false;
    // At most 1000 tries with 10 ms between them, so it gives up after about ten seconds.
    for (int attempt = 0; attempt < 1000 && !there; ++attempt) {
        int rootX = -1;
        int rootY = -1;
        Window child = 0;
        // Translating the window's own (0, 0) to root coordinates gives its place on the screen
        // even when a window manager has put it inside a frame.
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY,
                              &child);
        there = rootX == x && rootY == y;
        if (!there)
            usleep(10000);
    }
    XCloseDisplay(display);
    return there;
}

bool waitUntilSomethingIsDrawn(const XvfbServer& server, double timeoutSeconds)
{
    ScreenCamera camera(server);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The deadline is checked before each shot, so a timeout of zero returns false without taking
    // one.
    while (std::chrono::steady_clock::now() < deadline) {
        const ScreenShot shot = camera.take();
        // Steps over whole pixels and leaves out alpha, which is 255 even on a black screen.
        for (std::size_t i = 0; i < shot.rgba.size(); i += 4)
            if (shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2] > 0)
                return true;
    }
    return false;
}
