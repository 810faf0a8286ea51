#pragma once

#include "scene/randomPoints.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <string>
#include <vector>

// Transforms in each instance field; every field pass draws all of them.
constexpr int fieldSize = 100000;

// Passes of the cube field, each writing one point on all six faces; the rest stay identities.
constexpr int cubePasses = fieldSize / 6;

// The unit sprite quad as two triangles, x, y, u, v per vertex (v = 1 - y).
constexpr std::array<float, 24> quadVertices = {
    0.0f, 0.0f, 0.0f, 1.0f, //
    0.0f, 1.0f, 0.0f, 0.0f, //
    1.0f, 0.0f, 1.0f, 1.0f, //
    0.0f, 1.0f, 0.0f, 0.0f, //
    1.0f, 1.0f, 1.0f, 0.0f, //
    1.0f, 0.0f, 1.0f, 1.0f, //
};

// Element i of each field from its ball point, then its Gaussian z, y, x: the two fields share
// one stream, index by index, so neither may be drawn apart from the other.
void fillSphereAndGaussFields(std::vector<glm::mat4>& sphere, std::vector<glm::mat4>& gauss,
                              const RandomSource& source);

// Two draws per pass placed on all six faces of the cube of half-size 64.
void fillCubeField(std::vector<glm::mat4>& cube, const RandomSource& source);

// The three fields, all held at once (19.2 MB).
struct InstanceFields
{
    std::vector<glm::mat4> sphere;
    std::vector<glm::mat4> gauss;
    std::vector<glm::mat4> cube;
};

// The sphere and Gaussian fields, then the cube field, from the stream; whatever the draws do not
// reach stays an identity.
InstanceFields makeInstanceFields(const RandomSource& source);

// A checksum of the fields' bytes as they are uploaded, sphere, Gaussian and cube in that order
// (64-bit FNV-1a, 16 hex digits): equal on two platforms only if every sprite sits in the same
// place to the last bit.
std::string fieldsChecksum(const InstanceFields& fields);

// The credits quad turned about its own corner, then moved before the camera.
glm::mat4 creditsMatrix();
