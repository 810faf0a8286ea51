#version 330

// The demo's fragment stage without its discard: the fixed-function alpha test drops the
// transparent texels instead.
uniform sampler2D sprite;

in vec2 uv;
flat in vec3 shade;
flat in float opacityGain;

out vec4 colour;

void main()
{
    vec4 texel = texture(sprite, uv);
    colour = vec4(texel.rgb * shade, min(texel.a * opacityGain, 1.0));
}
