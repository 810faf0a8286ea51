#pragma once

// Pictures of what an X server shows, taken from outside the program that draws it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class XvfbServer;
struct _XDisplay;

// The whole screen, RGB with opaque alpha, top row first.
struct ScreenShot
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(int x, int y) const { return &rgba[(y * width + x) * 4]; }
};

// One connection to the server, kept for many shots.
class ScreenCamera
{
public:
    explicit ScreenCamera(const XvfbServer& server);
    explicit ScreenCamera(const std::string& displayName);
    ~ScreenCamera();
    ScreenCamera(const ScreenCamera&) = delete;
    ScreenCamera& operator=(const ScreenCamera&) = delete;

    ScreenShot take();

private:
    _XDisplay* display = nullptr;
};

// Waits until some pixel of the screen is not black: the demo has drawn; false on timeout.
bool waitUntilSomethingIsDrawn(const XvfbServer& server, double timeoutSeconds);

void saveScreenShot(const ScreenShot& shot, const std::filesystem::path& path);

// Waits until the X server has the window's top-left corner at (x, y) of the screen; false if it
// never gets there.
bool waitUntilWindowAt(const std::string& displayName, unsigned long window, int x, int y);
