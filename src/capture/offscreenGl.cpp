#include "capture/offscreenGl.h"

#include "render/glEntryPoints.h"

#include <SFML/Window/Context.hpp>

OffscreenGlEntryPoints offscreenGl;

bool loadOffscreenGl()
{
    bool found = true;
#define KALEIDOR_OFFSCREEN_GL_RESOLVE(name, type)                                                  \
    offscreenGl.name = reinterpret_cast<type>(sf::Context::getFunction(#name));                    \
    if (offscreenGl.name == nullptr && found) {                                                    \
        reportMissingGlFunction(#name);                                                            \
        found = false;                                                                             \
    }
    KALEIDOR_OFFSCREEN_GL_FUNCTIONS(KALEIDOR_OFFSCREEN_GL_RESOLVE)
#undef KALEIDOR_OFFSCREEN_GL_RESOLVE
    // On GLX any name resolves, so the version tells whether the function is really there.
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 5))
        offscreenGl.glClipControl =
            reinterpret_cast<PFNGLCLIPCONTROLPROC>(sf::Context::getFunction("glClipControl"));
    return found;
}
