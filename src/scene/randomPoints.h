#pragma once

#include <glm/vec3.hpp>

#include <functional>

// A stream of random integers from 0 to largest inclusive. The demo reads the C library's
// generator; tests script their own stream to reach exact boundary values.
struct RandomSource
{
    std::function<int()> next;
    int largest;
};

// The demo's one stream, never seeded, so every run draws the same numbers: glibc's rand() with
// RAND_MAX, on every platform. Where the C library is not glibc, AdditiveRandom draws them.
RandomSource cLibraryRandom();

// The next integer over the largest one, so both 0 and 1 can come out.
double unitDraw(const RandomSource& source);

// A point uniform in the closed ball: three draws to z, y, x in that order; an attempt whose
// length is above the radius is thrown away whole and all three are drawn again.
glm::vec3 ballPoint(float radius, const RandomSource& source);

// One normally distributed value by the polar method. The deviation enters squared, so the
// standard deviation of the result is deviation * deviation.
float gaussianValue(float mean, float deviation, const RandomSource& source);
