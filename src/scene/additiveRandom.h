#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The numbers glibc's rand() draws when never seeded, for platforms whose C library draws others:
// an additive feedback generator r[i] = r[i - 3] + r[i - 31] (mod 2^32). Its first 31 words come
// from the seed 1, each the last times 16807 modulo 2^31 - 1; the next three repeat the first
// three; the first 310 sums after them are thrown away. Each output is the next sum shifted right
// by one bit, from 0 to largest.
class AdditiveRandom
{
public:
    static constexpr int largest = 2147483647;

    AdditiveRandom();
    int next();

private:
    // The last 34 words, the oldest at `oldest`: the next word needs the 31st and 3rd back.
    std::array<std::uint32_t, 34> words{};
    std::size_t oldest = 0;
    std::uint32_t step();
};
