#pragma once

#include "render/glEntryPoints.h"

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/VertexArray.hpp>
#include <glm/mat4x4.hpp>

#include <vector>

// What a user would write instead of one instanced draw, for the same 100,000 sprites.

// The library's own 2-D drawing: every frame the CPU projects the six corners of every sprite
// into window pixels and hands 600,000 vertices to sf::RenderWindow::draw. Sprites behind the
// eye or beyond the far plane are left out (as the GL's clipping leaves them out); the library
// draws without a depth test.
struct VertexArrayAlternative
{
    std::vector<glm::mat4> field;
    float quad[24] = {};
    sf::VertexArray vertices{sf::Triangles, 600000};
    sf::Texture texture;
};

void loadVertexArrayAlternative(VertexArrayAlternative& alternative, GLuint fieldBuffer);
void fillVertexArray(VertexArrayAlternative& alternative, const glm::mat4& camera);
void vertexArrayFrame(sf::RenderWindow& window, VertexArrayAlternative& alternative,
                      const glm::mat4& camera);

// The demo's program and state, but one draw of six vertices per sprite, the transform handed
// over as a constant vertex attribute before each draw.
struct SeparateDraws
{
    std::vector<glm::mat4> field;
    GLuint vertexArray = 0;
};

void makeSeparateDraws(SeparateDraws& draws, GLuint fieldBuffer);
void prepareSeparateDraws(const SeparateDraws& draws);
void separateDrawsFrame(const SeparateDraws& draws);

// Remembers the state the demo's start-up left, the alpha test included (the library turns it
// on for its own drawing, which would change what the demo's frames cost).
void recordDemoGlState();

// Puts back the fixed state the renderer set up, after the library's own drawing changed it.
void restoreDemoGlState();

std::vector<glm::mat4> readBackField(GLuint fieldBuffer);
