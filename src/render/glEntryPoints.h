#pragma once

// The GL is reached only through glEntryPoints, filled by name once the window's context exists.
// Call sites still read as plain GL: glClear(...) below forwards to glEntryPoints.glClear.
#include <GL/glcorearb.h>

#include <string>

// Every GL function the system calls: one line each, name and the pointer type GL gives it.
#define KALEIDOR_GL_FUNCTIONS(X)                                                                   \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                                                     \
    X(glAttachShader, PFNGLATTACHSHADERPROC)                                                       \
    X(glBindBuffer, PFNGLBINDBUFFERPROC)                                                           \
    X(glBindTexture, PFNGLBINDTEXTUREPROC)                                                         \
    X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)                                                 \
    X(glBlendFunc, PFNGLBLENDFUNCPROC)                                                             \
    X(glBufferData, PFNGLBUFFERDATAPROC)                                                           \
    X(glClear, PFNGLCLEARPROC)                                                                     \
    X(glClearColor, PFNGLCLEARCOLORPROC)                                                           \
    X(glClearDepth, PFNGLCLEARDEPTHPROC)                                                           \
    X(glCompileShader, PFNGLCOMPILESHADERPROC)                                                     \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                                                     \
    X(glCreateShader, PFNGLCREATESHADERPROC)                                                       \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                                                     \
    X(glDeleteShader, PFNGLDELETESHADERPROC)                                                       \
    X(glDepthMask, PFNGLDEPTHMASKPROC)                                                             \
    X(glDetachShader, PFNGLDETACHSHADERPROC)                                                       \
    X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC)                               \
    X(glDrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC)                                         \
    X(glEnable, PFNGLENABLEPROC)                                                                   \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)                                 \
    X(glGenBuffers, PFNGLGENBUFFERSPROC)                                                           \
    X(glGenTextures, PFNGLGENTEXTURESPROC)                                                         \
    X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                                                 \
    X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC)                                                   \
    X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC)                                             \
    X(glGetError, PFNGLGETERRORPROC)                                                               \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC)                                                         \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                                             \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                                                       \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                                               \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC)                                                         \
    X(glGetString, PFNGLGETSTRINGPROC)                                                             \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                                           \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC)                                                         \
    X(glShaderSource, PFNGLSHADERSOURCEPROC)                                                       \
    X(glTexImage2D, PFNGLTEXIMAGE2DPROC)                                                           \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                                                     \
    X(glUniform1f, PFNGLUNIFORM1FPROC)                                                             \
    X(glUniform3f, PFNGLUNIFORM3FPROC)                                                             \
    X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)                                               \
    X(glUseProgram, PFNGLUSEPROGRAMPROC)                                                           \
    X(glValidateProgram, PFNGLVALIDATEPROGRAMPROC)                                                 \
    X(glVertexAttribDivisor, PFNGLVERTEXATTRIBDIVISORPROC)                                         \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                                         \
    X(glViewport, PFNGLVIEWPORTPROC)

struct GlEntryPoints
{
#define KALEIDOR_GL_POINTER(name, type) type name = nullptr;
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_POINTER)
#undef KALEIDOR_GL_POINTER
};

// Written once by loadGlEntryPoints; tests may point entries at recording functions.
extern GlEntryPoints glEntryPoints;

// How a platform layer hands out GL functions by name for its current context: the window
// library's context, EGL, ...
using GlFunction = void (*)();
using GlFunctionLookup = GlFunction (*)(const char* name);

// Resolves every entry by name through the lookup, null where it finds none, and makes no GL
// call. Needs that context current on this thread. Whether the context can run the demo is
// glContextShortfall's to say (render/glVersionCheck.h).
void loadGlEntryPoints(GlFunctionLookup lookup);

// Writes one line on standard error naming a function the look-up could not find.
void reportMissingGlFunction(const std::string& name);

// Each GL name forwards to its table entry, so call sites look like plain GL.
#define KALEIDOR_GL_FORWARD(name, type)                                                            \
    template <typename... Args> inline auto name(Args... args)                                     \
    {                                                                                              \
        return glEntryPoints.name(args...);                                                        \
    }
KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_FORWARD)
#undef KALEIDOR_GL_FORWARD
