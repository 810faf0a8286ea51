#pragma once

#include "desktop/screenSize.h"

#include <filesystem>
#include <optional>

struct LiveDemoSettings
{
    bool windowed = false;
    // --size: the full-screen mode or the window's size; empty: 1280 x 720, as ever.
    std::optional<ScreenSizeRequest> size;
    // Motion follows the clock in steps of a 60 Hz display, instead of one step per frame drawn.
    bool steady = false;
    // The moment the run starts at; the state is advanced to it as a 60 Hz display would have.
    double fromSeconds = 0.0;
    // Empty: the working directory, by bare file names.
    std::filesystem::path assetsDirectory;
};

// The demo on screen with its music: start-up, the frame loop, teardown. Returns the process's
// exit code: 0 however the run ends, 1 when there is no display to open a window on or the
// display cannot take the size asked for.
int runLiveDemo(const LiveDemoSettings& settings);
