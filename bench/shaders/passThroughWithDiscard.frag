#version 330

// The pass-through fragment stage plus the demo's discard of transparent texels alone.
uniform sampler2D sprite;

in vec2 uv;

out vec4 colour;

void main()
{
    vec4 texel = texture(sprite, uv);
    if (texel.a == 0.0)
        discard;
    colour = texel;
}
