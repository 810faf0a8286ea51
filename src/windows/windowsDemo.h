#pragma once

#include "desktop/liveDemo.h"

// The demo on a Windows screen: the desktop's window and frame, the music through waveOut, and
// the clock read off the sound device, so the picture keeps to what is heard; in a window, the
// desktop's workbench, which pauses and moves that music with the picture. Returns the
// process's exit code: 0 however the run ends, 1 when the display cannot take the size asked for.
int runWindowsDemo(const LiveDemoSettings& settings);
