#pragma once

#include <string>

// The capture's two ways to its GL context, side by side: EGL with no window and no X server,
// and the window library's GLX context, the fallback. Each measurement is a fresh process.

// Child process: makes the capture's context the `path` way ("egl": DISPLAY unset; "glx": no
// EGL vendor to be found, on the X display), then the renderer and offscreen target as a
// capture does, and draws and reads back frames of the costly cube scene. Writes "key value"
// lines: seconds to a current context with the entry points loaded, to the renderer ready, for
// the first frame, and for each later frame.
int runContextCost(const std::string& path);

// Runs the children in turn for both ways, several times, and prints the table of medians with
// EGL's costs over GLX's. Needs an X display for the GLX side.
int runAndPrintContextTable();
