#include "render/shaderProgram.h"

#include <iostream>
#include <vector>

namespace {

void handSource(GLuint shader, const std::vector<char>& source)
{
    // No length array: the GL reads up to the zero byte that ends every non-empty buffer.
    const GLchar* text = source.data();
    glShaderSource(shader, 1, &text, nullptr);
}

void compileAndCheck(GLuint shader)
{
    // The compile status is never asked: a failed compile shows as its log line.
    glCompileShader(shader);
    checkShaderLog(shader);
}

} // namespace

ShaderProgram::ShaderProgram(const std::string& vertexPath, const std::string& fragmentPath,
                             const BeforeLinkHook& beforeLink)
    : ShaderProgram()
{
    buildShaderProgram(vertexPath, fragmentPath, "", beforeLink);
}

ShaderProgram::~ShaderProgram()
{
    // No test for 0: the GL ignores deleting name 0, and detaching 0 or from program 0 only
    // raises an error flag that nothing reads.
    glDetachShader(program, fragmentShader);
    glDetachShader(program, vertexShader);
    glDetachShader(program, geometryShader);
    glDeleteShader(geometryShader);
    glDeleteShader(fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteProgram(program);
}

void ShaderProgram::buildShaderProgram(const std::string& vertexPath,
                                       const std::string& fragmentPath,
                                       const std::string& geometryPath,
                                       const BeforeLinkHook& beforeLink)
{
    const bool hasGeometryStage = !geometryPath.empty();

    // The shader objects exist before any file is read, so even a missing file leaves them.
    vertexShader = glCreateShader(GL_VERTEX_SHADER);
    fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    if (hasGeometryStage)
        geometryShader = glCreateShader(GL_GEOMETRY_SHADER);

    const std::vector<char> vertexSource = readWholeFile(vertexPath);
    const std::vector<char> fragmentSource = readWholeFile(fragmentPath);
    const std::vector<char> geometrySource =
        hasGeometryStage ? readWholeFile(geometryPath) : std::vector<char>{};
    if (vertexSource.empty() || fragmentSource.empty() ||
        (hasGeometryStage && geometrySource.empty())) {
        std::cerr << "Either vertex-, fragment or geometry shader file not found." << std::endl;
        return;
    }

    handSource(vertexShader, vertexSource);
    handSource(fragmentShader, fragmentSource);
    if (hasGeometryStage)
        handSource(geometryShader, geometrySource);

    compileAndCheck(vertexShader);
    compileAndCheck(fragmentShader);
    if (hasGeometryStage)
        compileAndCheck(geometryShader);

    program = glCreateProgram();
    glAttachShader(program, fragmentShader);
    glAttachShader(program, vertexShader);
    if (hasGeometryStage)
        glAttachShader(program, geometryShader);

    if (beforeLink)
        beforeLink(program);

    // The link status is never asked either: the link log line is all a failure shows.
    glLinkProgram(program);
    checkProgramLog(program);

    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::cerr << error << std::endl;
}

bool programLinked(GLuint program)
{
    GLint linked = GL_FALSE;
    if (program != 0)
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}
