#version 330

// The demo's fragment stage as it first landed, the hue worked out for every fragment.

// Never set: it reads texture unit 0, where the passes bind the sprite.
uniform sampler2D sprite;
// (1, 0, 0) from the passes: a warm accent on top of the drift.
uniform vec3 rgbTint;
// A sawtooth 0 -> 1 over about a thousand frames: one turn of the hue drift.
uniform float time;

in vec2 uv;
flat in float hueOffset;

out vec4 colour;

void main()
{
    vec4 texel = texture(sprite, uv);
    // Transparent texels must not write depth, or a sprite's corners hide the sprites behind it.
    if (texel.a == 0.0)
        discard;
    // A fully saturated hue, mixed only gently in so the credits text keeps its own colour.
    vec3 hue = clamp(abs(fract(time + hueOffset + vec3(0.0, 0.6667, 0.3333)) * 6.0 - 3.0) - 1.0,
                     0.0, 1.0);
    vec3 shade = mix(vec3(1.0), hue, 0.35) + 0.12 * rgbTint;
    colour = vec4(texel.rgb * shade, texel.a);
}
