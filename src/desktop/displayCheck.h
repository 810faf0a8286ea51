#pragma once

// Whether the X display that DISPLAY names can be opened and offers OpenGL (GLX). Asked before
// a window exists: the window library aborts the process without a display and crashes on one
// without GLX. A usable display is held open for the rest of the run.
enum class DisplayProblem { none, notSet, cannotOpen, noGlx };
DisplayProblem checkDisplay();

// checkDisplay, writing one line on standard error saying why when the display is not usable.
bool displayIsUsable();
