#version 330

// The sprite's texel as it is: the cheapest way to draw the same textured sprites.
uniform sampler2D sprite;

in vec2 uv;

out vec4 colour;

void main()
{
    colour = texture(sprite, uv);
}
