#pragma once

// A vertex stage with the demo's vertex-side interface (perspectiveMatrix, modelViewMatrix,
// trMatrix, Position, Texcoord, all used), placing each quad corner as the demo does.
inline const char* const interfaceVertexShader = R"(#version 330
uniform mat4 perspectiveMatrix;
uniform mat4 modelViewMatrix;
in mat4 trMatrix;
in vec2 Position;
in vec2 Texcoord;
out vec2 uv;
void main()
{
    uv = Texcoord;
    gl_Position = perspectiveMatrix * modelViewMatrix * trMatrix * vec4(Position, 0.0, 1.0);
}
)";
