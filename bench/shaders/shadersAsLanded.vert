#version 330

// The demo's vertex stage as it first landed: the shade was worked out per fragment.

uniform mat4 perspectiveMatrix;
uniform mat4 modelViewMatrix;

in mat4 trMatrix;
in vec2 Position;
in vec2 Texcoord;

out vec2 uv;
// Where the sprite sits in its cloud, as a hue offset: one turn across a ball of radius 250.
flat out float hueOffset;

void main()
{
    uv = Texcoord;
    hueOffset = length(trMatrix[3].xyz) * 0.004;
    gl_Position = perspectiveMatrix * modelViewMatrix * trMatrix * vec4(Position, 0.0, 1.0);
}
