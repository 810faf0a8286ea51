#pragma once

// GL functions only the benchmark calls: waiting for the driver, reading back, the alternatives'
// own draws. Kept apart from the system's table so that one lists exactly what the demo uses.
#include "render/glEntryPoints.h"

#include <GL/glcorearb.h>

// The fixed-function alpha test of a compatibility context, which glcorearb.h leaves out.
constexpr GLenum glAlphaTestCapability = 0x0BC0;
typedef void (*PfnGlAlphaFunc)(GLenum function, GLfloat reference);

#define KALEIDOR_BENCH_GL_FUNCTIONS(X)                                                             \
    X(glAlphaFunc, PfnGlAlphaFunc)                                                                 \
    X(glCopyBufferSubData, PFNGLCOPYBUFFERSUBDATAPROC)                                             \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                     \
    X(glDisable, PFNGLDISABLEPROC)                                                                 \
    X(glDrawArrays, PFNGLDRAWARRAYSPROC)                                                           \
    X(glFinish, PFNGLFINISHPROC)                                                                   \
    X(glGetBufferParameteriv, PFNGLGETBUFFERPARAMETERIVPROC)                                       \
    X(glGetBufferSubData, PFNGLGETBUFFERSUBDATAPROC)                                               \
    X(glGetString, PFNGLGETSTRINGPROC)                                                             \
    X(glIsEnabled, PFNGLISENABLEDPROC)                                                             \
    X(glReadPixels, PFNGLREADPIXELSPROC)                                                           \
    X(glVertexAttrib4fv, PFNGLVERTEXATTRIB4FVPROC)

struct BenchGl
{
#define KALEIDOR_BENCH_GL_POINTER(name, type) type name = nullptr;
    KALEIDOR_BENCH_GL_FUNCTIONS(KALEIDOR_BENCH_GL_POINTER)
#undef KALEIDOR_BENCH_GL_POINTER
};

// Filled by loadBenchGl once a context is current; call as benchGl.glFinish().
extern BenchGl benchGl;

void loadBenchGl(GlFunctionLookup lookup);
