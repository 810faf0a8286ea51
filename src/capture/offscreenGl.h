#pragma once

// The GL functions only a capture calls, to draw into a framebuffer of its own and read it
// back. Kept apart from the demo's table, which lists exactly what the demo on screen calls;
// filled the same way, once the capture's context exists.
#include "render/glEntryPoints.h"

#include <GL/glcorearb.h>

#include <string>

#define KALEIDOR_OFFSCREEN_GL_FUNCTIONS(X)                                                         \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                 \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                                               \
    X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                                                 \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                                   \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                           \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                                         \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)                                 \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                                                 \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                                               \
    X(glGetString, PFNGLGETSTRINGPROC)                                                             \
    X(glGetStringi, PFNGLGETSTRINGIPROC)                                                           \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC)                                                         \
    X(glReadPixels, PFNGLREADPIXELSPROC)                                                           \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                                         \
    X(glRenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC)

struct OffscreenGlEntryPoints
{
#define KALEIDOR_OFFSCREEN_GL_POINTER(name, type) type name = nullptr;
    KALEIDOR_OFFSCREEN_GL_FUNCTIONS(KALEIDOR_OFFSCREEN_GL_POINTER)
#undef KALEIDOR_OFFSCREEN_GL_POINTER
    // OpenGL 4.5's, which a 3.3 driver may lack; null then.
    PFNGLCLIPCONTROLPROC glClipControl = nullptr;
};

extern OffscreenGlEntryPoints offscreenGl;

// Resolves the table through the lookup of the current context; returns false and names the
// first function missing on standard error when one cannot be found. glClipControl may be
// missing.
bool loadOffscreenGl(GlFunctionLookup lookup);

// What the current context renders with: GL_RENDERER, such as "llvmpipe (LLVM 15.0.6, 256 bits)".
std::string glRendererName();
