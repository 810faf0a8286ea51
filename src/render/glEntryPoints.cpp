/*
 * Holds the one table of GL pointers and fills it through the caller's lookup.
 */
#include "render/glEntryPoints.h"

#include <iostream>

GlEntryPoints glEntryPoints;

void loadGlEntryPoints(GlFunctionLookup lookup)
{
// #name makes the entry's own name the string looked up: glClear asks for "glClear".
#define KALEIDOR_GL_RESOLVE(name, type) glEntryPoints.name = reinterpret_cast<type>(lookup(#name));
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_RESOLVE)
#undef KALEIDOR_GL_RESOLVE
}

void reportMissingGlFunction(const std::string& name)
{
    std::cerr << "OpenGL function " << name << " could not be found; Kaleidor needs OpenGL 3.3."
              << std::endl;
}
