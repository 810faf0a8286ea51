#pragma once

#include "headless/eglLibrary.h"
#include "headless/headlessGl.h"

#include <vector>

// The EGL displays worth trying for a headless context, best first. A device that advertises
// EGL_MESA_device_software is llvmpipe; every other device is a GPU. Mesa's surfaceless platform
// takes a render node when there is one and llvmpipe when not, so it comes after the GPUs and
// before llvmpipe itself. Asked for software with no software device to name, Mesa's
// surfaceless platform is told to use llvmpipe (LIBGL_ALWAYS_SOFTWARE). Empty when the library
// offers no display at all: no vendor.
std::vector<EGLDisplay> candidateDisplays(const EglLibrary& egl, HeadlessDevice device);
