/*
 * Sorts the displays EGL offers into hardware and software devices, adds Mesa's surfaceless
 * display, and orders them for the wanted device. Each source is used only when the client
 * extension string names it and its entry points were found. No display is initialised here, so
 * one in the list may still fail when the caller tries it.
 */
#include "headless/eglDisplays.h"

#include <cstdlib>

namespace {

// Enough for any machine's GPUs plus Mesa's software device.
constexpr EGLint mostDevices = 32;

} // namespace

std::vector<EGLDisplay> candidateDisplays(const EglLibrary& egl, HeadlessDevice device)
{
    const char* client = egl.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    std::vector<EGLDisplay> hardware;
    std::vector<EGLDisplay> software;
    if (egl.getPlatformDisplay == nullptr || !hasExtension(client, "EGL_EXT_platform_base"))
        return {};
    const bool enumerates = hasExtension(client, "EGL_EXT_device_enumeration") ||
                            hasExtension(client, "EGL_EXT_device_base");
    if (enumerates && egl.queryDevices != nullptr && egl.queryDeviceString != nullptr) {
        EGLDeviceEXT devices[mostDevices];
        EGLint count = 0;
        // A failed query counts as no devices, which still leaves the surfaceless display to try.
        if (egl.queryDevices(mostDevices, devices, &count) != EGL_TRUE)
            count = 0;
        for (EGLint i = 0; i < count; ++i) {
            const EGLDisplay display =
                egl.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
            if (display == EGL_NO_DISPLAY)
                continue;
            const char* features = egl.queryDeviceString(devices[i], EGL_EXTENSIONS);
            (hasExtension(features, "EGL_MESA_device_software") ? software : hardware)
                .push_back(display);
        }
    }
    EGLDisplay surfaceless = EGL_NO_DISPLAY;
    if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
        // Asked for llvmpipe with no software device to name, Mesa is told to use it.
        if (device == HeadlessDevice::software && software.empty())
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Requested after the variable is set, so the setting is in place before Mesa sets this
        // display up.
        surfaceless =
            egl.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }

    std::vector<EGLDisplay> displays;
    if (device == HeadlessDevice::any) {
        displays = hardware;
        if (surfaceless != EGL_NO_DISPLAY)
            displays.push_back(surfaceless);
        displays.insert(displays.end(), software.begin(), software.end());
    } else {
        // Two software devices give a list of just those two; the surfaceless display stands in
        // only for an empty list.
        displays = software;
        if (displays.empty() && surfaceless != EGL_NO_DISPLAY)
            displays.push_back(surfaceless);
    }
    return displays;
}
