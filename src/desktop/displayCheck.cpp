#include "desktop/displayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>

namespace {

// Held open for the rest of the run: a server that resets when its last client leaves (Xvfb and
// xinit's servers do) would be mid-reset just as the window connects, had this one closed.
Display* heldDisplay = nullptr;

} // namespace

DisplayProblem checkDisplay()
{
    if (heldDisplay != nullptr)
        return DisplayProblem::none;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return DisplayProblem::notSet;
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return DisplayProblem::cannotOpen;
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError)) {
        XCloseDisplay(display);
        return DisplayProblem::noGlx;
    }
    heldDisplay = display;
    return DisplayProblem::none;
}

bool displayIsUsable()
{
    const DisplayProblem problem = checkDisplay();
    const char* name = std::getenv("DISPLAY");
    switch (problem) {
    case DisplayProblem::none:
        return true;
    case DisplayProblem::notSet:
        std::cerr << "Cannot open a display: DISPLAY is not set." << std::endl;
        break;
    case DisplayProblem::cannotOpen:
        std::cerr << "Cannot open the display \"" << name << "\"." << std::endl;
        break;
    case DisplayProblem::noGlx:
        std::cerr << "The display \"" << name << "\" offers no OpenGL (GLX)." << std::endl;
        break;
    }
    return false;
}
