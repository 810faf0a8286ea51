/*
 * Holds a table of GL function pointers built from one macro list. The list is expanded in the
 * struct to declare the members, and again in the loader to fill them, so the two cannot drift
 * apart. Until loadTestGlQueries() has run, each pointer is null and must not be called.
 */
#pragma once

// GL functions only the tests call, to read back what the system left in the GL. Kept apart
// from the system's own table so that one lists exactly what the demo uses.
#include <GL/glcorearb.h>

// X receives a function's name and its pointer type. The name becomes both the member and, through
// #name in the loader, the string looked up, so it must be spelled exactly as GL spells it. To add
// a function, add one pair here; no other place needs a change.
#define KALEIDOR_TEST_GL_FUNCTIONS(X)                                                              \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                     \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC)                                                   \
    X(glDisable, PFNGLDISABLEPROC)                                                                 \
    X(glFinish, PFNGLFINISHPROC)                                                                   \
    X(glGetActiveAttrib, PFNGLGETACTIVEATTRIBPROC)                                                 \
    X(glGetActiveUniform, PFNGLGETACTIVEUNIFORMPROC)                                               \
    X(glGetBooleanv, PFNGLGETBOOLEANVPROC)                                                         \
    X(glGetBufferParameteriv, PFNGLGETBUFFERPARAMETERIVPROC)                                       \
    X(glGetBufferSubData, PFNGLGETBUFFERSUBDATAPROC)                                               \
    X(glGetDoublev, PFNGLGETDOUBLEVPROC)                                                           \
    X(glGetFloatv, PFNGLGETFLOATVPROC)                                                             \
    X(glGetTexImage, PFNGLGETTEXIMAGEPROC)                                                         \
    X(glGetTexLevelParameteriv, PFNGLGETTEXLEVELPARAMETERIVPROC)                                   \
    X(glGetTexParameteriv, PFNGLGETTEXPARAMETERIVPROC)                                             \
    X(glGetUniformfv, PFNGLGETUNIFORMFVPROC)                                                       \
    X(glGetUniformiv, PFNGLGETUNIFORMIVPROC)                                                       \
    X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC)                                             \
    X(glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVPROC)                                 \
    X(glIsBuffer, PFNGLISBUFFERPROC)                                                               \
    X(glIsEnabled, PFNGLISENABLEDPROC)                                                             \
    X(glIsProgram, PFNGLISPROGRAMPROC)                                                             \
    X(glIsShader, PFNGLISSHADERPROC)                                                               \
    X(glIsTexture, PFNGLISTEXTUREPROC)                                                             \
    X(glReadPixels, PFNGLREADPIXELSPROC)

struct TestGlQueries
{
// Turns the pair for glIsBuffer, for example, into `PFNGLISBUFFERPROC glIsBuffer = nullptr;`. The
// macro is undefined right after use so that it does not leak into the files that include this
// one.
#define KALEIDOR_TEST_GL_POINTER(name, type) type name = nullptr;
    KALEIDOR_TEST_GL_FUNCTIONS(KALEIDOR_TEST_GL_POINTER)
#undef KALEIDOR_TEST_GL_POINTER
};

// Filled by glTestWindow(); call as testGl.glGetBufferSubData(...).
extern TestGlQueries testGl;

// Call it with a GL context current on this thread, as glTestWindow() does after setActive(true),
// because the lookup goes through that context.
void loadTestGlQueries();
