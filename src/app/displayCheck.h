#pragma once

// Whether the X display that DISPLAY names can be opened and offers OpenGL (GLX); when not,
// writes one line on standard error saying why. Asked before the window exists: the window
// library aborts the process without a display and crashes on one without GLX.
bool displayIsUsable();
