#pragma once

#include "render/glEntryPoints.h"
#include "render/shaderLogs.h"
#include "render/shaderSource.h"

#include <functional>
#include <string>

// Runs on the program's name after the attachments and before linking, for settings that must
// precede the link.
using BeforeLinkHook = std::function<void(GLuint program)>;

// One linked program and its shader objects, released together when the record goes. A failed
// build is told only by program being 0 (a source file missing); diagnostics go to the streams.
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

private:
    // The building constructor delegates here, so the record is whole before the build starts
    // and a hook that throws still gets the teardown.
    ShaderProgram() = default;
};

// Whether the program linked, which it cannot after a failed compile. The demo's own start-up
// never asks and goes on with what it got; the page and a program rebuilt during a run must not.
bool programLinked(GLuint program);
