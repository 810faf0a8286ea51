/*
 * Draws the instanced sprite field in two other ways, with CPU-projected vertices through SFML and
 * with one GL draw per sprite, to compare their cost. Each way copies the transforms out of the GL
 * buffer once, through readBackField, and its frames then work from that copy. SFML's drawing
 * changes shared GL state, so recordDemoGlState must run before it and restoreDemoGlState after
 * it. Both frame functions end in glFinish, so a timing around them includes the driver's work.
 */
#include "alternatives.h"

#include "benchGl.h"
#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "scene/instanceFields.h"

#include <cstdint>

std::vector<glm::mat4> readBackField(GLuint fieldBuffer)
{
    // Starts as identities, which is what the caller gets when the buffer is too small to hold
    // fieldSize matrices; nothing is read in that case.
    std::vector<glm::mat4> field(fieldSize, glm::mat4(1.0f));
    glBindBuffer(GL_ARRAY_BUFFER, fieldBuffer);
    GLint size = 0;
    benchGl.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    if (size >= GLint(field.size() * sizeof(glm::mat4)))
        benchGl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, field.size() * sizeof(glm::mat4),
                                   field.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return field;
}

void loadVertexArrayAlternative(VertexArrayAlternative& alternative, GLuint fieldBuffer)
{
    alternative.field = readBackField(fieldBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, spriteQuad);
    benchGl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof alternative.quad, alternative.quad);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    alternative.texture.loadFromFile("pallo1.png");
    alternative.texture.setSmooth(true);
}

void fillVertexArray(VertexArrayAlternative& alternative, const glm::mat4& camera)
{
    const glm::mat4 viewProjection = projection * camera;
    const sf::Vector2u textureSize = alternative.texture.getSize();
    const float* quad = alternative.quad;
    for (size_t i = 0; i < alternative.field.size(); ++i) {
        const glm::mat4 toClip = viewProjection * alternative.field[i];
        // Each sprite owns six consecutive vertices, so sprite 2 writes 12 to 17 and sprites can
        // be filled in any order.
        sf::Vertex* corners = &alternative.vertices[6 * i];
        bool clipped = false;
        for (int c = 0; c < 6; ++c) {
            const glm::vec4 clip = toClip * glm::vec4(quad[4 * c], quad[4 * c + 1], 0.0f, 1.0f);
            // Under a perspective projection w is the depth in front of the eye. One corner
            // outside the range is enough to drop the whole sprite.
            clipped = clipped || clip.w < 0.1f || clip.w > 500.0f;
            // Maps -1..1 onto 1280 by 720 pixels with y flipped, since window rows count
            // downwards: x = 0 lands on 640, y = 1 on 0.
            corners[c].position = {(clip.x / clip.w + 1.0f) * 640.0f,
                                   (1.0f - clip.y / clip.w) * 360.0f};
            // SFML expects texture coordinates in pixels, so the quad's 0..1 values are scaled by
            // the texture's size.
            corners[c].texCoords = {quad[4 * c + 2] * float(textureSize.x),
                                    quad[4 * c + 3] * float(textureSize.y)};
        }
        if (clipped) {
            // Six equal corners make triangles without area, which draw nothing while the vertex
            // count stays fixed.
            for (int c = 0; c < 6; ++c)
                corners[c].position = {0.0f, 0.0f};
        }
    }
}

void vertexArrayFrame(sf::RenderWindow& window, VertexArrayAlternative& alternative,
                      const glm::mat4& camera)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    fillVertexArray(alternative, camera);
    // The library draws from client memory, which needs the default vertex array object, and
    // must be told that others have changed the GL state since its last draw.
    glBindVertexArray(0);
    window.resetGLStates();
    window.draw(alternative.vertices, &alternative.texture);
    benchGl.glFinish();
}

namespace {

bool demoAlphaTest = false;

} // namespace

void recordDemoGlState()
{
    // The alpha test is the one setting read back; restoreDemoGlState sets the others to
    // constants.
    demoAlphaTest = benchGl.glIsEnabled(glAlphaTestCapability) == GL_TRUE;
}

void restoreDemoGlState()
{
    if (demoAlphaTest)
        glEnable(glAlphaTestCapability);
    else
        benchGl.glDisable(glAlphaTestCapability);
    glBindVertexArray(vertexArray);
    glUseProgram(0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
}

void makeSeparateDraws(SeparateDraws& draws, GLuint fieldBuffer)
{
    draws.field = readBackField(fieldBuffer);
    glGenVertexArrays(1, &draws.vertexArray);
    glBindVertexArray(draws.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, spriteQuad);
    glEnableVertexAttribArray(positionLocation);
    glVertexAttribPointer(positionLocation, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(texcoordLocation);
    glVertexAttribPointer(texcoordLocation, 2, GL_FLOAT, GL_FALSE, 16,
                          reinterpret_cast<const void*>(std::uintptr_t(8)));
    // The vertex array object has already recorded spriteQuad for both attributes, so unbinding
    // the buffer loses nothing. The transform's attribute is left without an array, which makes
    // the draws take its constant value.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(vertexArray);
}

void prepareSeparateDraws(const SeparateDraws& draws)
{
    glBindVertexArray(draws.vertexArray);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ballTexture);
}

void separateDrawsFrame(const SeparateDraws& draws)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(spriteProgram);
    glUniform1f(timeLocation, shaderTime);
    glUniform3f(rgbTintLocation, 1.0f, 0.0f, 0.0f);
    for (const glm::mat4& transform : draws.field) {
        // A mat4 attribute takes four consecutive locations, one for each column.
        for (GLint k = 0; k < 4; ++k)
            benchGl.glVertexAttrib4fv(trMatrixLocation + k, &transform[k][0]);
        benchGl.glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glUseProgram(0);
    benchGl.glFinish();
}
