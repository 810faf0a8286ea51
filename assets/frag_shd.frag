#version 330

// Never set: it reads texture unit 0, where the passes bind the sprite.
uniform sampler2D sprite;

in vec2 uv;
flat in vec3 shade;
flat in float opacityGain;

out vec4 colour;

void main()
{
    vec4 texel = texture(sprite, uv);
    // Transparent texels must not write depth, or a sprite's corners hide the sprites behind it.
    if (texel.a == 0.0)
        discard;
    colour = vec4(texel.rgb * shade, min(texel.a * opacityGain, 1.0));
}
