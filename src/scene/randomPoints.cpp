#include "scene/randomPoints.h"

#include "scene/additiveRandom.h"

#include <cmath>
#include <cstdlib>

RandomSource cLibraryRandom()
{
#ifdef __GLIBC__
    // The generator below draws the same numbers; rand() keeps the desktop as it always was.
    return {[] { return std::rand(); }, RAND_MAX};
#else
    // Other C libraries draw other numbers, in other ranges: they would place every sprite
    // elsewhere.
    static AdditiveRandom generator;
    return {[] { return generator.next(); }, AdditiveRandom::largest};
#endif
}

double unitDraw(const RandomSource& source)
{
    return source.next() / static_cast<double>(source.largest);
}

glm::vec3 ballPoint(float radius, const RandomSource& source)
{
    while (true) {
        const auto coordinate = [&] {
            return static_cast<float>(-radius + 2.0 * radius * unitDraw(source));
        };
        const float z = coordinate();
        const float y = coordinate();
        const float x = coordinate();
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length <= radius)
            return {x, y, z};
    }
}

float gaussianValue(float mean, float deviation, const RandomSource& source)
{
    float x2 = 0.0f;
    float w = 0.0f;
    // A pair with w of 0 is drawn again too: log(0) / 0 would turn the value into NaN.
    do {
        const float x1 = static_cast<float>(2.0 * unitDraw(source) - 1.0);
        x2 = static_cast<float>(2.0 * unitDraw(source) - 1.0);
        w = x1 * x1 + x2 * x2;
    } while (w > 1.0f || w == 0.0f);
    return x2 * deviation * deviation * std::sqrt(-2.0f * std::log(w) / w) + mean;
}
