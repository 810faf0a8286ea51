#include "headless/headlessGl.h"

#include "headless/eglDisplays.h"
#include "headless/eglLibrary.h"

#include <cstdlib>
#include <vector>

namespace {

// What a context is asked for: OpenGL 3.3 in the compatibility profile, or whatever the display
// gives by default (the newest compatibility version), to learn what an old driver has.
enum class AskedVersion { gl33, newest };

// A compatibility context on a display initialised at EGL major.minor, current with no surface;
// EGL_NO_CONTEXT when the display cannot give one.
EGLContext currentContext(const EglLibrary& egl, EGLDisplay display, EGLint major, EGLint minor,
                          AskedVersion asked)
{
    const char* features = egl.queryString(display, EGL_EXTENSIONS);
    const bool versionedContexts =
        major > 1 || (major == 1 && minor >= 5) || hasExtension(features, "EGL_KHR_create_context");
    if ((asked == AskedVersion::gl33 && !versionedContexts) ||
        !hasExtension(features, "EGL_KHR_surfaceless_context") ||
        egl.bindApi(EGL_OPENGL_API) != EGL_TRUE)
        return EGL_NO_CONTEXT;

    // No surface, so no config is needed where the display allows none.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!hasExtension(features, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint found = 0;
        if (egl.chooseConfig(display, wanted, &config, 1, &found) != EGL_TRUE || found < 1)
            return EGL_NO_CONTEXT;
    }
    const EGLint gl33Attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
    const EGLint defaultAttributes[] = {EGL_NONE};
    const EGLContext context =
        egl.createContext(display, config, EGL_NO_CONTEXT,
                          asked == AskedVersion::gl33 ? gl33Attributes : defaultAttributes);
    if (context == EGL_NO_CONTEXT)
        return EGL_NO_CONTEXT;
    if (egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        egl.destroyContext(display, context);
        return EGL_NO_CONTEXT;
    }
    return context;
}

} // namespace

std::string describeHeadlessProblem(HeadlessProblem problem)
{
    switch (problem) {
    case HeadlessProblem::noEglLibrary:
        return "EGL is not installed (install libegl1 and libegl-mesa0)";
    case HeadlessProblem::noEglVendor:
        return "EGL has no Mesa driver (install libegl-mesa0)";
    case HeadlessProblem::noRenderer:
        return "Mesa's software renderer does not start, eglInitialize failed (install "
               "libgl1-mesa-dri)";
    case HeadlessProblem::noGl33:
        return "EGL gives no OpenGL 3.3 context (install libgl1-mesa-dri for Mesa's llvmpipe)";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "";
}

std::unique_ptr<HeadlessGl> HeadlessGl::open(HeadlessDevice device, HeadlessProblem& problem)
{
    // Mesa writes a warning for every driver file it misses; the caller has one line to say.
    setenv("EGL_LOG_LEVEL", "fatal", 0);
    const EglLibrary* egl = eglLibrary();
    if (egl == nullptr) {
        problem = HeadlessProblem::noEglLibrary;
        return nullptr;
    }
    const std::vector<EGLDisplay> displays = candidateDisplays(*egl, device);
    problem = displays.empty() ? HeadlessProblem::noEglVendor : HeadlessProblem::noRenderer;
    std::vector<EGLDisplay> initialised;
    for (const EGLDisplay display : displays) {
        EGLint major = 0;
        EGLint minor = 0;
        if (egl->initialize(display, &major, &minor) != EGL_TRUE)
            continue;
        const EGLContext context = currentContext(*egl, display, major, minor, AskedVersion::gl33);
        if (context != EGL_NO_CONTEXT)
            return std::unique_ptr<HeadlessGl>(new HeadlessGl(display, context));
        problem = HeadlessProblem::noGl33;
        egl->terminate(display);
        initialised.push_back(display);
    }
    // None gives 3.3: the first that gives an older version, for the caller to name it.
    for (const EGLDisplay display : initialised) {
        EGLint major = 0;
        EGLint minor = 0;
        if (egl->initialize(display, &major, &minor) != EGL_TRUE)
            continue;
        const EGLContext context =
            currentContext(*egl, display, major, minor, AskedVersion::newest);
        if (context != EGL_NO_CONTEXT)
            return std::unique_ptr<HeadlessGl>(new HeadlessGl(display, context));
        egl->terminate(display);
    }
    return nullptr;
}

HeadlessGl::~HeadlessGl()
{
    // Not null here: an object exists only after open found the library, which stays loaded.
    const EglLibrary* egl = eglLibrary();
    // Released first, because EGL puts off destroying a context while it is current.
    egl->makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    egl->destroyContext(display, context);
    egl->terminate(display);
    egl->releaseThread();
}

void (*HeadlessGl::function(const char* name))()
{
    return eglLibrary()->getProcAddress(name);
}
