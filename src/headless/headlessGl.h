#pragma once

// Headless OpenGL: a context with no window, no surface and no X server, through EGL.
// Provides:
//   - an OpenGL 3.3 compatibility-profile context made current on the calling thread, with no
//     surface (EGL_KHR_surfaceless_context): whoever draws brings a framebuffer of their own;
//   - on a GPU when the machine has one (a hardware EGL device, or a render node through Mesa's
//     surfaceless platform), else on Mesa's llvmpipe; or on llvmpipe alone when asked;
//   - where no display gives 3.3 (an old driver), the older context one gives, so that the
//     caller's version check can name the version the driver has;
//   - GL functions by name, for the entry-point tables;
//   - why not, when EGL cannot serve, in words that say what to install.
// libEGL is loaded only when a context is asked for, so a machine without it still starts.
#include <memory>
#include <string>

enum class HeadlessDevice { any, software };

enum class HeadlessProblem {
    noEglLibrary, // libEGL.so.1 cannot be loaded
    noEglVendor,  // libEGL offers no display of the kinds asked for: no Mesa vendor
    noRenderer,   // every display failed eglInitialize: Mesa's driver files are missing
    noGl33,       // no display gives an OpenGL context without a surface
};

// What went wrong and what to install, as a clause: "EGL is not installed (install ...)".
std::string describeHeadlessProblem(HeadlessProblem problem);

class HeadlessGl
{
public:
    // The context, current on this thread (3.3 or later, else the older one a display gives);
    // null, with the problem, when EGL can give none.
    static std::unique_ptr<HeadlessGl> open(HeadlessDevice device, HeadlessProblem& problem);
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;

    // A GL function by name. EGL answers every name, so what the context really has is for its
    // version and extension list to say. Valid once a context has been opened.
    static void (*function(const char* name))();

private:
    HeadlessGl(void* display, void* context) : display(display), context(context) {}

    void* display; // EGLDisplay
    void* context; // EGLContext
};
