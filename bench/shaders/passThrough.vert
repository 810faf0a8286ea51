#version 330

// Places the sprite the way the demo does, with the cheapest order of the products, and
// hands the texture coordinate on; nothing else.
uniform mat4 perspectiveMatrix;
uniform mat4 modelViewMatrix;

in mat4 trMatrix;
in vec2 Position;
in vec2 Texcoord;

out vec2 uv;

void main()
{
    uv = Texcoord;
    gl_Position = perspectiveMatrix * (modelViewMatrix * (trMatrix * vec4(Position, 0.0, 1.0)));
}
