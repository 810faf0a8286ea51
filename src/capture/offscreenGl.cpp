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
    return found;
}
