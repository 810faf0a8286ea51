/*
 * Fills three lists of sprite transforms from one random stream, hashes their bytes and builds the
 * credits matrix. makeInstanceFields sizes the lists first, because the fills write by index and
 * never grow them. Both fills pull from the same source, so one draw added, dropped or moved
 * shifts the values of the draws after it and changes the checksum.
 */
#include "scene/instanceFields.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include <cstdint>
#include <cstdio>

namespace {

glm::mat4 translation(const glm::vec3& position)
{
    return glm::translate(glm::mat4(1.0f), position);
}

} // namespace

void fillSphereAndGaussFields(std::vector<glm::mat4>& sphere, std::vector<glm::mat4>& gauss,
                              const RandomSource& source)
{
    for (int i = 0; i < fieldSize; ++i) {
        const glm::vec3 ball = ballPoint(255.0f, source);
        glm::vec3 offset(0.0f);
        // Separate statements fix the order of the draws; as arguments of one constructor call
        // they could be evaluated in any order.
        offset.z = gaussianValue(0.0f, 10.0f, source);
        offset.y = gaussianValue(0.0f, 10.0f, source);
        offset.x = gaussianValue(0.0f, 10.0f, source);
        sphere[i] = translation(ball);
        gauss[i] = translation(offset);
    }
}

void fillCubeField(std::vector<glm::mat4>& cube, const RandomSource& source)
{
    // A unit draw of 0 gives -64, 0.75 gives 32 and 1 gives 64, so points can lie on the cube's
    // edges.
    const auto faceCoordinate = [&] { return static_cast<float>(unitDraw(source) * 128.0 - 64.0); };
    // 100000 / 6 is 16666 passes, which write indices 0 to 99995; the last four matrices keep what
    // they held.
    for (int k = 0; k < cubePasses; ++k) {
        const float a = faceCoordinate();
        const float b = faceCoordinate();
        cube[6 * k + 0] = translation({b, a, 64.0f});
        cube[6 * k + 1] = translation({b, a, -64.0f});
        cube[6 * k + 2] = translation({64.0f, b, a});
        cube[6 * k + 3] = translation({-64.0f, b, a});
        cube[6 * k + 4] = translation({b, 64.0f, a});
        cube[6 * k + 5] = translation({b, -64.0f, a});
    }
}

InstanceFields makeInstanceFields(const RandomSource& source)
{
    InstanceFields fields{std::vector<glm::mat4>(fieldSize, glm::mat4(1.0f)),
                          std::vector<glm::mat4>(fieldSize, glm::mat4(1.0f)),
                          std::vector<glm::mat4>(fieldSize, glm::mat4(1.0f))};
    fillSphereAndGaussFields(fields.sphere, fields.gauss, source);
    fillCubeField(fields.cube, source);
    return fields;
}

std::string fieldsChecksum(const InstanceFields& fields)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::vector<glm::mat4>* field : {&fields.sphere, &fields.gauss, &fields.cube}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(field->data());
        for (std::size_t i = 0; i < field->size() * sizeof(glm::mat4); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

glm::mat4 creditsMatrix()
{
    // glm multiplies on the right, so the rotation, though added second, acts on the vertices
    // first.
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.5f, -2.0f));
    return glm::rotate(moved, glm::radians(-20.0f), glm::vec3(1.0f, 1.0f, 0.0f));
}
