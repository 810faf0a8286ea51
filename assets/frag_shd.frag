#version 330

uniform sampler2D sprite;
uniform vec3 rgbTint;
uniform float time;

in vec2 uv;

out vec4 colour;

void main()
{
    vec4 texel = texture(sprite, uv);
    if (texel.a == 0.0)
        discard;
    colour = vec4(texel.rgb * mix(vec3(1.0), rgbTint, 0.5 + 0.5 * sin(time * 6.2831853)), texel.a);
}
