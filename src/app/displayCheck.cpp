#include "app/displayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>

namespace {

// Held open for the rest of the run: a server that resets when its last client leaves (Xvfb and
// xinit's servers do) would be mid-reset just as the window connects, had this one closed.
Display* heldDisplay = nullptr;

} // namespace

bool displayIsUsable()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        std::cerr << "Cannot open a display: DISPLAY is not set." << std::endl;
        return false;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        std::cerr << "Cannot open the display \"" << name << "\"." << std::endl;
        return false;
    }
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    const bool hasGlx = XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError);
    if (!hasGlx) {
        XCloseDisplay(display);
        std::cerr << "The display \"" << name << "\" offers no OpenGL (GLX)." << std::endl;
        return false;
    }
    heldDisplay = display;
    return true;
}
