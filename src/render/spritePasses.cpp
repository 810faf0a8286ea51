#include "render/spritePasses.h"

#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "scene/instanceFields.h"

#include <cstdint>

float shaderTime = 0.0f;
GLuint ballTexture = 0;
GLuint creditsTexture = 0;

namespace {

// The quad's vertices: a 2D position and a texture coordinate, two floats each.
constexpr GLsizei quadVertexStride = 16;
constexpr GLsizei transformStride = 64;
constexpr GLsizei transformColumnBytes = 16;

const void* byteOffset(std::uintptr_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

GLuint transformColumn(int k)
{
    return static_cast<GLuint>(trMatrixLocation + k);
}

// Columns 1 to 3 of an inactive trMatrix (-1) would land on locations 0 to 2, which belong to
// other inputs: their instance divisor would then step the 96-byte quad once per instance, far
// past its end. So a program without trMatrix gets no transform columns at all.
int transformColumnCount()
{
    return trMatrixLocation < 0 ? 0 : 4;
}

// Everything of one pass after its clock step: the call order is what the driver sees.
void drawSprites(GLuint instanceBuffer, GLuint texture, GLsizei instanceCount)
{
    const int columns = transformColumnCount();
    glUseProgram(spriteProgram);
    for (int k = 0; k < columns; ++k)
        glEnableVertexAttribArray(transformColumn(k));
    glGetError();

    // A mat4 attribute is four vec4 columns; the instance buffer steps once per instance.
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    for (int k = 0; k < columns; ++k)
        glVertexAttribPointer(transformColumn(k), 4, GL_FLOAT, GL_FALSE, transformStride,
                              byteOffset(transformColumnBytes * k));
    for (int k = 0; k < columns; ++k)
        glVertexAttribDivisor(transformColumn(k), 1);
    glGetError();
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glUniform1f(timeLocation, shaderTime);
    glUniform3f(rgbTintLocation, 1.0f, 0.0f, 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);

    // The vertex array records the buffer with each pointer, so unbinding afterwards is safe.
    glBindBuffer(GL_ARRAY_BUFFER, spriteQuad);
    glVertexAttribPointer(static_cast<GLuint>(positionLocation), 2, GL_FLOAT, GL_FALSE,
                          quadVertexStride, byteOffset(0));
    glVertexAttribPointer(static_cast<GLuint>(texcoordLocation), 2, GL_FLOAT, GL_FALSE,
                          quadVertexStride, byteOffset(8));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(static_cast<GLuint>(positionLocation));
    glEnableVertexAttribArray(static_cast<GLuint>(texcoordLocation));

    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instanceCount);

    glDisableVertexAttribArray(static_cast<GLuint>(texcoordLocation));
    glDisableVertexAttribArray(static_cast<GLuint>(positionLocation));
    glUseProgram(0);
}

} // namespace

void advanceShaderTime()
{
    // Set to exactly 0 rather than reduced by 1, so every cycle repeats the first one.
    shaderTime += 0.001f;
    if (shaderTime >= 1.0f)
        shaderTime = 0.0f;
}

void drawFieldSprites(GLuint buffer)
{
    glGetError();
    drawSprites(buffer, ballTexture, fieldSize);
    glGetError();
}

void drawField(GLuint buffer)
{
    advanceShaderTime();
    drawFieldSprites(buffer);
}

void drawCredits()
{
    drawSprites(creditsTransform, creditsTexture, 1);
}
