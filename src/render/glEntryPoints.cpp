#include "render/glEntryPoints.h"

#include <iostream>

GlEntryPoints glEntryPoints;

void loadGlEntryPoints(GlFunctionLookup lookup)
{
    // On GLX and EGL a non-null pointer proves nothing (any name resolves), so the version is
    // the real test; a null one still deserves a line of its own.
#define KALEIDOR_GL_RESOLVE(name, type)                                                            \
    glEntryPoints.name = reinterpret_cast<type>(lookup(#name));                                    \
    if (glEntryPoints.name == nullptr)                                                             \
        reportMissingGlFunction(#name);
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_RESOLVE)
#undef KALEIDOR_GL_RESOLVE

    if (glEntryPoints.glGetIntegerv == nullptr)
        return;
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    reportGlVersion(major, minor);
}

bool reportGlVersion(int major, int minor)
{
    if (major > 3 || (major == 3 && minor >= 3))
        return true;
    std::cerr << "OpenGL " << major << "." << minor
              << " context found, but Kaleidor needs OpenGL 3.3 or later." << std::endl;
    return false;
}

void reportMissingGlFunction(const std::string& name)
{
    std::cerr << "OpenGL function " << name << " could not be found; Kaleidor needs OpenGL 3.3."
              << std::endl;
}
