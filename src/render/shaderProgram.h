#pragma once

#include "render/glEntryPoints.h"

#include <functional>
#include <string>
#include <vector>

// Runs on the program's name after the attachments and before linking, for settings that must
// precede the link.
using BeforeLinkHook = std::function<void(GLuint program)>;

// The whole file as bytes; empty when it cannot be opened or its size cannot be told.
std::vector<char> readWholeFile(const std::string& path);

// Writes the shader's info log, if it has one, on the log stream.
void checkShaderLog(GLuint shader);

// Writes the link log, if any, then validates the program and reports a failed validation.
void checkProgramLog(GLuint program);

// One linked program and its shader objects, released together when the record goes.
struct ShaderProgram
{
    GLuint program = 0;
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint geometryShader = 0;

    ShaderProgram(const std::string& vertexPath, const std::string& fragmentPath,
                  const BeforeLinkHook& beforeLink = {});
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // An empty geometryPath means there is no geometry stage.
    void buildShaderProgram(const std::string& vertexPath, const std::string& fragmentPath,
                            const std::string& geometryPath, const BeforeLinkHook& beforeLink);
};
