#include "capture/captureContext.h"

#include "capture/offscreenGl.h"
#include "desktop/demoWindowSettings.h"
#include "desktop/displayCheck.h"
#include "render/glEntryPoints.h"
#include "render/glVersionCheck.h"

#include <cstdlib>

namespace {

// A context of its own with no visible window: the frames go to a framebuffer of the capture's
// own, with its own samples and depth, so the context needs neither samples nor a stencil.
sf::ContextSettings offscreenContextSettings()
{
    sf::ContextSettings settings = demoContextSettings();
    settings.antialiasingLevel = 0;
    settings.stencilBits = 0;
    return settings;
}

std::string displayClause(DisplayProblem problem)
{
    const char* name = std::getenv("DISPLAY");
    // getenv gives null when DISPLAY is unset, and a std::string cannot be built from null, so
    // only the cases where the variable has a value may use name.
    switch (problem) {
    case DisplayProblem::none:
        break;
    case DisplayProblem::notSet:
        return "DISPLAY is not set";
    case DisplayProblem::cannotOpen:
        return "the display \"" + std::string(name) + "\" cannot be opened";
    case DisplayProblem::noGlx:
        return "the display \"" + std::string(name) + "\" offers no OpenGL (GLX)";
    }
    return "";
}

// Both tables from the current context; false, with the line in `error`, when it cannot run the
// demo (older than OpenGL 3.3) or lacks what a capture needs besides.
bool loadEntryPoints(GlFunctionLookup lookup, std::string& error)
{
    loadGlEntryPoints(lookup);
    error = glContextShortfall();
    if (!error.empty())
        return false;
    if (!loadOffscreenGl(lookup)) {
        error = "cannot find the GL functions a capture needs";
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<CaptureContext> CaptureContext::open(bool softwareGl, std::string& error)
{
    std::unique_ptr<CaptureContext> made(new CaptureContext);
    HeadlessProblem problem = HeadlessProblem::noEglLibrary;
    made->headless =
        HeadlessGl::open(softwareGl ? HeadlessDevice::software : HeadlessDevice::any, problem);
    if (made->headless) {
        if (!loadEntryPoints(HeadlessGl::function, error))
            return nullptr;
        made->renderer = glRendererName() + ", through EGL";
        return made;
    }

    const DisplayProblem display = checkDisplay();
    if (display != DisplayProblem::none) {
        error = "cannot open an OpenGL context: " + describeHeadlessProblem(problem) +
                ", and there is no X display to fall back on (" + displayClause(display) + ")";
        return nullptr;
    }
    // Mesa reads this variable when it loads its driver, so it has to be set before the context
    // below is made.
    if (softwareGl)
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    made->windowSystem = std::make_unique<sf::Context>(offscreenContextSettings(), 1, 1);
    if (!loadEntryPoints(sf::Context::getFunction, error))
        return nullptr;
    made->renderer = glRendererName() + ", through GLX";
    return made;
}

GlFunctionLookup CaptureContext::lookup() const
{
    // Has to name the same source that open loaded from: headless is set exactly when EGL served.
    return headless ? HeadlessGl::function : sf::Context::getFunction;
}
