#pragma once

#include "render/glEntryPoints.h"

// Writes the shader's info log, if it has one, on the log stream, warnings as well as errors.
void checkShaderLog(GLuint shader);

// Writes the link log, if any, cut to 511 characters, on the log stream; then validates the
// program against the current GL state and reports a failed validation.
void checkProgramLog(GLuint program);
