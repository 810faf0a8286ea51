/*
 * Draws one field of sprites from buffers and a vertex array of its own, as a baseline for the
 * demo's frames. makeFloorDraw runs once per field and prepareFloorDraw before the frames;
 * floorFrame then draws without binding or uploading anything, so it relies on that preparation
 * still being in force.
 */
#include "floorDraw.h"

#include "benchGl.h"
#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "scene/instanceFields.h"

#include <cstdint>

GLuint copyOfBuffer(GLuint source)
{
    GLint size = 0;
    glBindBuffer(GL_COPY_READ_BUFFER, source);
    benchGl.glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    GLuint copy = 0;
    glGenBuffers(1, &copy);
    glBindBuffer(GL_COPY_WRITE_BUFFER, copy);
    glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, GL_STATIC_DRAW);
    benchGl.glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, size);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return copy;
}

FloorDraw makeFloorDraw(GLuint fieldBuffer, const ProgramInterface& passThrough)
{
    FloorDraw floor;
    floor.program = passThrough.program;
    floor.perspectiveMatrix = passThrough.perspectiveMatrix;
    floor.modelViewMatrix = passThrough.modelViewMatrix;
    const GLuint quad = copyOfBuffer(spriteQuad);
    const GLuint field = copyOfBuffer(fieldBuffer);
    glGenVertexArrays(1, &floor.vertexArray);
    glBindVertexArray(floor.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, field);
    // The matrix attribute takes four consecutive locations, one column each; column 2 starts at
    // byte 32 of the 64 a matrix fills. Divisor 1 moves on to the next matrix per sprite, not per
    // vertex.
    for (GLint k = 0; k < 4; ++k) {
        glEnableVertexAttribArray(passThrough.trMatrix + k);
        glVertexAttribPointer(passThrough.trMatrix + k, 4, GL_FLOAT, GL_FALSE, 64,
                              reinterpret_cast<const void*>(std::uintptr_t(16 * k)));
        glVertexAttribDivisor(passThrough.trMatrix + k, 1);
    }
    // glVertexAttribPointer records the buffer bound at the call, so the quad may replace the
    // field only after the columns are set.
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glEnableVertexAttribArray(passThrough.position);
    glVertexAttribPointer(passThrough.position, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(passThrough.texcoord);
    glVertexAttribPointer(passThrough.texcoord, 2, GL_FLOAT, GL_FALSE, 16,
                          reinterpret_cast<const void*>(std::uintptr_t(8)));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Leaves the renderer's vertex array bound, so later attribute calls don't alter the floor's.
    glBindVertexArray(vertexArray);
    return floor;
}

void prepareFloorDraw(const FloorDraw& floor, const glm::mat4& camera)
{
    glBindVertexArray(floor.vertexArray);
    glUseProgram(floor.program);
    glUniformMatrix4fv(floor.perspectiveMatrix, 1, GL_FALSE, &projection[0][0]);
    glUniformMatrix4fv(floor.modelViewMatrix, 1, GL_FALSE, &camera[0][0]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ballTexture);
}

void floorFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, fieldSize);
    // Waits for the rendering itself, so the timing covers it.
    benchGl.glFinish();
}
