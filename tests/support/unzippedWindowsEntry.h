#pragma once

// The Windows zip (made by scripts/make-windows-zip.sh) unpacked into a fresh folder, as a user
// would, and the Windows desktop it runs on under Wine.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/wineSession.h"

#include <filesystem>
#include <string>

class UnzippedEntry
{
public:
    UnzippedEntry();
    std::filesystem::path folder() const;
    std::filesystem::path exe() const { return folder() / "kaleidor.exe"; }

private:
    ScratchDirectory scratch;
};

// A Windows desktop on Linux: the X server roomy enough for a 1280 x 720 window with Wine's own
// title bar and border, and the prefix with its sound server.
struct WineDesktop
{
    explicit WineDesktop(const std::string& screen = "1600x900x24") : server(screen) {}

    XvfbServer server;
    WineSession wine{server};
};
