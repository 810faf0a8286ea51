/*
 * Looks up every listed GL function by name through Emscripten, fills the shared table with the
 * results, then reports each entry that is still null. The clear-depth entry is swapped for an
 * adapter between the two passes, and the adapter calls through a pointer stored here first.
 */
#include "web/webGlEntryPoints.h"

#include "render/glEntryPoints.h"

#include <emscripten/html5_webgl.h>

namespace {

PFNGLCLEARDEPTHFPROC clearDepthFloat = nullptr;

// WebGL2 knows only the float clear depth; the core's double goes through it.
void APIENTRY clearDepthThroughFloat(GLdouble depth)
{
    clearDepthFloat(static_cast<GLfloat>(depth));
}

void* lookUp(const char* name)
{
    return emscripten_webgl_get_proc_address(name);
}

} // namespace

void loadWebGlEntryPoints()
{
    clearDepthFloat = reinterpret_cast<PFNGLCLEARDEPTHFPROC>(lookUp("glClearDepthf"));
#define KALEIDOR_GL_RESOLVE(name, type) glEntryPoints.name = reinterpret_cast<type>(lookUp(#name));
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_RESOLVE)
#undef KALEIDOR_GL_RESOLVE
    glEntryPoints.glClearDepth = clearDepthThroughFloat;

// The adapter is already in the table, so glClearDepth passes this check whatever its own lookup
// returned.
#define KALEIDOR_GL_CHECK(name, type)                                                              \
    if (glEntryPoints.name == nullptr)                                                             \
        reportMissingGlFunction(#name);
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_CHECK)
#undef KALEIDOR_GL_CHECK
}
