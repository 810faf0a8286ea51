#version 330

// The demo's vertex stage with the products taken right to left: three matrix-vector
// products instead of two matrix-matrix products and one matrix-vector product.

uniform mat4 perspectiveMatrix;
uniform mat4 modelViewMatrix;
// (1, 0, 0) from the passes: a warm accent on top of the drift.
uniform vec3 rgbTint;
// A sawtooth 0 -> 1 over about a thousand frames: one turn of the hue drift.
uniform float time;

in mat4 trMatrix;
in vec2 Position;
in vec2 Texcoord;

out vec2 uv;
// The sprite's shade depends only on where the sprite sits and on the two per-draw uniforms, so
// it is worked out here, six times per sprite, not for every fragment the sprite covers.
flat out vec3 shade;
// Far sprites cover a pixel or two, where the mipmapped halo keeps only a faint alpha: raising
// it with distance keeps distant clouds as bright as near ones.
flat out float opacityGain;

void main()
{
    uv = Texcoord;
    // Where the sprite sits in its cloud, as a hue offset: one turn across a ball of radius 250.
    float hueOffset = length(trMatrix[3].xyz) * 0.004;
    // A fully saturated hue, mixed only gently in so the credits text keeps its own colour.
    vec3 hue = clamp(abs(fract(time + hueOffset + vec3(0.0, 0.6667, 0.3333)) * 6.0 - 3.0) - 1.0,
                     0.0, 1.0);
    shade = mix(vec3(1.0), hue, 0.35) + 0.12 * rgbTint;
    gl_Position = perspectiveMatrix * (modelViewMatrix * (trMatrix * vec4(Position, 0.0, 1.0)));
    opacityGain = 1.0 + clamp(gl_Position.w * 0.01, 0.0, 2.0);
}
