/*
 * Fills the table of GL functions that a capture draws and reads back with, and answers questions
 * about the current context through it. The required entries are resolved first, because the check
 * for the optional glClipControl may itself call glGetStringi from the table. A null glClipControl
 * is how the rest of the capture learns to keep the usual origin.
 */
#include "capture/offscreenGl.h"

#include <cstring>

OffscreenGlEntryPoints offscreenGl;

namespace {

// Compares whole names one index at a time, so a name that is merely the beginning of a longer one
// does not match.
bool hasGlExtension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* extension = offscreenGl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (extension != nullptr &&
            std::strcmp(reinterpret_cast<const char*>(extension), name) == 0)
            return true;
    }
    return false;
}

} // namespace

bool loadOffscreenGl(GlFunctionLookup lookup)
{
    bool found = true;
// The first missing name clears `found`, which keeps later ones from being reported, though the
// remaining entries are still looked up.
#define KALEIDOR_OFFSCREEN_GL_RESOLVE(name, type)                                                  \
    offscreenGl.name = reinterpret_cast<type>(lookup(#name));                                      \
    if (offscreenGl.name == nullptr && found) {                                                    \
        reportMissingGlFunction(#name);                                                            \
        found = false;                                                                             \
    }
    KALEIDOR_OFFSCREEN_GL_FUNCTIONS(KALEIDOR_OFFSCREEN_GL_RESOLVE)
#undef KALEIDOR_OFFSCREEN_GL_RESOLVE
    if (!found)
        return false;
    // On GLX and EGL any name resolves, so the version or the extension list tells whether the
    // function is really there.
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 4.5 or later is enough by itself; a 3.3 context passes only if it lists the
    // extension.
    if (major > 4 || (major == 4 && minor >= 5) || hasGlExtension("GL_ARB_clip_control"))
        offscreenGl.glClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(lookup("glClipControl"));
    else
        offscreenGl.glClipControl = nullptr;
    return true;
}

std::string glRendererName()
{
    const GLubyte* name = offscreenGl.glGetString(GL_RENDERER);
    return name != nullptr ? reinterpret_cast<const char*>(name) : "an unnamed renderer";
}
