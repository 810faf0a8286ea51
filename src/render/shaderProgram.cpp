#include "render/shaderProgram.h"

// Placeholder until the shader build lands.
std::vector<char> readWholeFile(const std::string&)
{
    return {};
}
void checkShaderLog(GLuint) {}
void checkProgramLog(GLuint) {}

ShaderProgram::ShaderProgram(const std::string& vertexPath, const std::string& fragmentPath,
                             const BeforeLinkHook& beforeLink)
{
    buildShaderProgram(vertexPath, fragmentPath, "", beforeLink);
}

ShaderProgram::~ShaderProgram() {}

void ShaderProgram::buildShaderProgram(const std::string&, const std::string&, const std::string&,
                                       const BeforeLinkHook&)
{}
