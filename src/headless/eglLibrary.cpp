/*
 * Loads libEGL with dlopen and fills a table of function pointers, which the first call to
 * eglLibrary builds and later calls share. Core functions come from dlsym and must all be present;
 * extension functions come through eglGetProcAddress, so that one has to be resolved before them
 * and they may stay null.
 */
#include "headless/eglLibrary.h"

#include <dlfcn.h>
#include <optional>
#include <sstream>

namespace {

template <typename Pointer> bool resolve(void* library, const char* name, Pointer& pointer)
{
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    return pointer != nullptr;
}

template <typename Pointer>
void resolveExtension(const EglLibrary& egl, const char* name, Pointer& pointer)
{
    pointer = reinterpret_cast<Pointer>(egl.getProcAddress(name));
}

std::optional<EglLibrary> loadEglLibrary()
{
    void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return std::nullopt;
    EglLibrary egl;
    // The chain stops at the first missing name, and the half-filled table is then dropped with
    // the library.
    const bool complete = resolve(library, "eglGetProcAddress", egl.getProcAddress) &&
                          resolve(library, "eglQueryString", egl.queryString) &&
                          resolve(library, "eglInitialize", egl.initialize) &&
                          resolve(library, "eglTerminate", egl.terminate) &&
                          resolve(library, "eglBindAPI", egl.bindApi) &&
                          resolve(library, "eglChooseConfig", egl.chooseConfig) &&
                          resolve(library, "eglCreateContext", egl.createContext) &&
                          resolve(library, "eglDestroyContext", egl.destroyContext) &&
                          resolve(library, "eglMakeCurrent", egl.makeCurrent) &&
                          resolve(library, "eglReleaseThread", egl.releaseThread);
    if (!complete) {
        dlclose(library);
        return std::nullopt;
    }
    // The client extensions say which of these mean anything; the pointers are asked for anyway.
    resolveExtension(egl, "eglGetPlatformDisplayEXT", egl.getPlatformDisplay);
    resolveExtension(egl, "eglQueryDevicesEXT", egl.queryDevices);
    resolveExtension(egl, "eglQueryDeviceStringEXT", egl.queryDeviceString);
    return egl;
}

} // namespace

const EglLibrary* eglLibrary()
{
    // Initialised once even when threads race here; a failed load is remembered too, so later
    // calls return null without trying again.
    static const std::optional<EglLibrary> library = loadEglLibrary();
    return library ? &*library : nullptr;
}

bool hasExtension(const char* extensions, const std::string& name)
{
    if (extensions == nullptr)
        return false;
    // Whole words are compared because names can be prefixes of others: a substring search for
    // EGL_KHR_create_context would also accept EGL_KHR_create_context_no_error.
    std::istringstream words(extensions);
    std::string word;
    while (words >> word)
        if (word == name)
            return true;
    return false;
}
