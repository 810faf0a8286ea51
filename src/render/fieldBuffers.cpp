/*
 * Fills the vertex buffers that the sprite passes draw from: one quad shared by every sprite, and
 * per-instance matrices for the fields and the credits. It needs loaded GL entry points and
 * spriteProgram already set, so initRenderer calls it after both.
 */
#include "render/fieldBuffers.h"

#include "render/rendererSetup.h"
#include "scene/instanceFields.h"
#include "scene/randomPoints.h"

#include <glm/mat4x4.hpp>

#include <vector>

GLuint spriteQuad = 0;
GLuint sphereField = 0;
GLuint gaussField = 0;
GLuint cubeField = 0;
GLuint creditsTransform = 0;

namespace {

// The upload reads this many bytes whatever the vector's size, so a field must hold at least
// fieldSize matrices.
constexpr GLsizeiptr fieldBytes = fieldSize * sizeof(glm::mat4);

void uploadField(GLuint buffer, const std::vector<glm::mat4>& field)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, fieldBytes, field.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace

void buildInstanceFields()
{
    glUseProgram(spriteProgram);

    glGenBuffers(1, &spriteQuad);
    glBindBuffer(GL_ARRAY_BUFFER, spriteQuad);
    // Six vertices of four floats: 96 bytes.
    glBufferData(GL_ARRAY_BUFFER, sizeof(quadVertices), quadVertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glGenBuffers(1, &sphereField);
    glGenBuffers(1, &gaussField);
    glGenBuffers(1, &cubeField);
    glGenBuffers(1, &creditsTransform);

    const InstanceFields fields = makeInstanceFields(cLibraryRandom());
    const glm::mat4 credits = creditsMatrix();

    uploadField(sphereField, fields.sphere);
    uploadField(gaussField, fields.gauss);
    uploadField(cubeField, fields.cube);

    glBindBuffer(GL_ARRAY_BUFFER, creditsTransform);
    // A single matrix, which drawCredits steps through as a field of one instance.
    glBufferData(GL_ARRAY_BUFFER, sizeof(credits), &credits, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glUseProgram(0);
}
