/*
 * Builds shader programs from pairs of files and swaps them in and out of the renderer's globals.
 * A record taken with installedInterface can be kept while another program is installed and later
 * passed to installInterface to bring the former one back; lookUpInterface makes the same kind of
 * record for a newly built program. Building, lookup and installing need a current GL context.
 */
#include "benchPrograms.h"

#include "render/rendererSetup.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

GLuint compileStage(GLenum stage, const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    // Only reported here: compilation goes on with the empty source, and the shader is returned
    // whatever its status. buildBenchProgram decides by the link status alone.
    if (source.empty())
        std::cerr << "benchmark shader missing: " << path << std::endl;
    const char* sourcePointer = source.c_str();
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &sourcePointer, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::cerr << path << ": " << log << std::endl;
    }
    return shader;
}

} // namespace

GLuint buildBenchProgram(const std::string& vertexPath, const std::string& fragmentPath)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, compileStage(GL_VERTEX_SHADER, vertexPath));
    glAttachShader(program, compileStage(GL_FRAGMENT_SHADER, fragmentPath));
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_FALSE) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::cerr << vertexPath << " + " << fragmentPath << ": " << log << std::endl;
        return 0;
    }
    return program;
}

ProgramInterface installedInterface()
{
    // The values are matched to ProgramInterface's fields by position. The seven locations share
    // one type, so a swapped pair would still compile.
    return {spriteProgram,    perspectiveMatrixLocation, modelViewMatrixLocation, trMatrixLocation,
            positionLocation, texcoordLocation,          rgbTintLocation,         timeLocation};
}

ProgramInterface lookUpInterface(GLuint program)
{
    // A name the linked program does not use yields -1, and GL silently ignores uniform uploads to
    // location -1.
    return {program,
            glGetUniformLocation(program, "perspectiveMatrix"),
            glGetUniformLocation(program, "modelViewMatrix"),
            glGetAttribLocation(program, "trMatrix"),
            glGetAttribLocation(program, "Position"),
            glGetAttribLocation(program, "Texcoord"),
            glGetUniformLocation(program, "rgbTint"),
            glGetUniformLocation(program, "time")};
}

void installInterface(const ProgramInterface& programInterface)
{
    spriteProgram = programInterface.program;
    perspectiveMatrixLocation = programInterface.perspectiveMatrix;
    modelViewMatrixLocation = programInterface.modelViewMatrix;
    trMatrixLocation = programInterface.trMatrix;
    positionLocation = programInterface.position;
    texcoordLocation = programInterface.texcoord;
    rgbTintLocation = programInterface.rgbTint;
    timeLocation = programInterface.time;
    // The upload goes to the program in use, so it must be bound first. The value stays with the
    // program after unbinding, but whatever program was bound before is not put back.
    glUseProgram(spriteProgram);
    glUniformMatrix4fv(perspectiveMatrixLocation, 1, GL_FALSE, &projection[0][0]);
    glUseProgram(0);
}
