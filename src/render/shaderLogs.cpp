#include "render/shaderLogs.h"

#include <array>
#include <iostream>
#include <vector>

void checkShaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return;
    std::vector<GLchar> log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.data());
    // A length of 1 is the terminator alone: nothing to say.
    if (written > 0)
        std::clog << "Shader " << shader << "\r\n" << log.data() << std::endl;
}

void checkProgramLog(GLuint program)
{
    // The GL writes at most 511 characters and the terminator, so a longer log is cut.
    std::array<GLchar, 512> log{};
    GLsizei written = 0;
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &written, log.data());
    // Written for warnings too, although the text says "error".
    if (written > 0)
        std::clog << "Program " << program << " link error: " << log.data() << std::endl;

    glValidateProgram(program);
    // A query that answers nothing leaves the program unvalidated.
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
    if (status == GL_FALSE)
        std::clog << "Error validating shader " << program << std::endl;
}
