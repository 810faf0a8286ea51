#include "render/rendererSetup.h"

#include "render/fieldBuffers.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/trigonometric.hpp>

GLuint spriteProgram = 0;
GLint perspectiveMatrixLocation = 0;
GLint modelViewMatrixLocation = 0;
GLint trMatrixLocation = 0;
GLint positionLocation = 0;
GLint texcoordLocation = 0;
GLint rgbTintLocation = 0;
GLint timeLocation = 0;
GLuint vertexArray = 0;
glm::mat4 projection = glm::mat4(1.0f);

namespace {

void uploadProjection()
{
    glUseProgram(spriteProgram);
    glUniformMatrix4fv(perspectiveMatrixLocation, 1, GL_FALSE, glm::value_ptr(projection));
    glUseProgram(0);
}

void lookUpShaderInterface()
{
    perspectiveMatrixLocation = glGetUniformLocation(spriteProgram, "perspectiveMatrix");
    modelViewMatrixLocation = glGetUniformLocation(spriteProgram, "modelViewMatrix");
    trMatrixLocation = glGetAttribLocation(spriteProgram, "trMatrix");
    positionLocation = glGetAttribLocation(spriteProgram, "Position");
    texcoordLocation = glGetAttribLocation(spriteProgram, "Texcoord");
    rgbTintLocation = glGetUniformLocation(spriteProgram, "rgbTint");
    timeLocation = glGetUniformLocation(spriteProgram, "time");
}

} // namespace

GLenum initRenderer(GLuint program)
{
    spriteProgram = program;
    lookUpShaderInterface();

    // 4/3 even in the 16:9 window: only a resize fits the projection to the window.
    projection = glm::perspective(glm::radians(45.0f), 4.0f / 3.0f, 0.1f, 500.0f);
    uploadProjection();

    // Bound for the whole run: every attribute set-up of the passes lives in it.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    buildInstanceFields();

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    return glGetError();
}

void switchSpriteProgram(GLuint program)
{
    // As the passes enable them: none when the program had no trMatrix.
    for (int k = 0; trMatrixLocation >= 0 && k < 4; ++k) {
        glDisableVertexAttribArray(static_cast<GLuint>(trMatrixLocation + k));
        glVertexAttribDivisor(static_cast<GLuint>(trMatrixLocation + k), 0);
    }
    spriteProgram = program;
    lookUpShaderInterface();
    uploadProjection();
}

void updateProjection(unsigned width, unsigned height)
{
    // A minimised window can report a zero side; its aspect ratio means nothing, so the
    // projection (already uploaded) stays as it was.
    if (width == 0 || height == 0)
        return;
    const long double aspect = static_cast<long double>(width) / height;
    // The constant as written, slightly off the cotangent of 22.5 degrees that perspective gives.
    constexpr float focal = 2.41422f;
    projection[0] = glm::vec4(static_cast<float>(focal / aspect), 0.0f, 0.0f, 0.0f);
    projection[1] = glm::vec4(0.0f, focal, 0.0f, 0.0f);
    uploadProjection();
}
