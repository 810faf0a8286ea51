#pragma once

#include "render/glEntryPoints.h"

#include <string>

// A program of the benchmark's own, from two files; 0 (with the logs on standard error) when
// it does not build.
GLuint buildBenchProgram(const std::string& vertexPath, const std::string& fragmentPath);

// The renderer's record of a program: its name and the seven locations the passes use.
struct ProgramInterface
{
    GLuint program = 0;
    GLint perspectiveMatrix = -1;
    GLint modelViewMatrix = -1;
    GLint trMatrix = -1;
    GLint position = -1;
    GLint texcoord = -1;
    GLint rgbTint = -1;
    GLint time = -1;
};

// The interface the renderer holds now.
ProgramInterface installedInterface();

// Looks up the seven names on a program, the way the renderer set-up does.
ProgramInterface lookUpInterface(GLuint program);

// Makes the passes and the timeline draw with this program, its projection uploaded.
void installInterface(const ProgramInterface& programInterface);
