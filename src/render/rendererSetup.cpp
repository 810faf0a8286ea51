#include "render/rendererSetup.h"

// Placeholder until the renderer set-up lands.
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

GLenum initRenderer(GLuint program)
{
    spriteProgram = program;
    return glGetError();
}

void updateProjection(unsigned, unsigned) {}
