// The GL entry points on the web: the same table the desktop fills, resolved through the WebGL2
// context's lookup, where a few calls take another form.
#include "render/glEntryPoints.h"

#include <iostream>

GlEntryPoints glEntryPoints;

namespace {

PFNGLCLEARDEPTHFPROC clearDepthFloat = nullptr;

// WebGL2 knows only the float clear depth; the core's double goes through it.
void APIENTRY clearDepthThroughFloat(GLdouble depth)
{
    clearDepthFloat(static_cast<GLfloat>(depth));
}

} // namespace

void loadGlEntryPoints(GlFunctionLookup lookUp)
{
#define KALEIDOR_GL_RESOLVE(name, type) glEntryPoints.name = reinterpret_cast<type>(lookUp(#name));
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_RESOLVE)
#undef KALEIDOR_GL_RESOLVE
    clearDepthFloat = reinterpret_cast<PFNGLCLEARDEPTHFPROC>(lookUp("glClearDepthf"));
    glEntryPoints.glClearDepth = clearDepthThroughFloat;

#define KALEIDOR_GL_CHECK(name, type)                                                              \
    if (glEntryPoints.name == nullptr)                                                             \
        std::cerr << "WebGL2 function " #name " could not be found." << std::endl;
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_CHECK)
#undef KALEIDOR_GL_CHECK
}
