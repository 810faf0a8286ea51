/*
 * Swaps one entry of the shared GL table for a function that forwards the call and copies the
 * matrix. A plain function pointer carries no object, so the saved entry and the list are static,
 * and recorders must not overlap.
 */
#include "support/matrixUploads.h"

#include "render/glEntryPoints.h"

#include <glm/gtc/type_ptr.hpp>

#include <cstring>

namespace {

PFNGLUNIFORMMATRIX4FVPROC passedOnTo = nullptr;

void APIENTRY keepMatrix(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    passedOnTo(location, count, transpose, value);
    glm::mat4 uploaded(0.0f);
    std::memcpy(glm::value_ptr(uploaded), value, sizeof uploaded);
    MatrixUploads::matrices().push_back(uploaded);
}

} // namespace

MatrixUploads::MatrixUploads()
{
    matrices().clear();
    passedOnTo = glEntryPoints.glUniformMatrix4fv;
    glEntryPoints.glUniformMatrix4fv = &keepMatrix;
}

MatrixUploads::~MatrixUploads()
{
    glEntryPoints.glUniformMatrix4fv = passedOnTo;
}

std::vector<glm::mat4>& MatrixUploads::matrices()
{
    static std::vector<glm::mat4> kept;
    return kept;
}
