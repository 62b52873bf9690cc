// Seeded noise for the scene generator.
//
// Everything here is integer hashing plus float +, -, *, / and sqrt, which
// round the same way on every IEEE platform (the build turns FMA contraction
// off), so a seed gives the same bytes everywhere. No std:: distributions and
// no transcendental functions.
#pragma once

#include <cstdint>

// splitmix64 finaliser: a well-mixed 64-bit hash of v.
std::uint64_t mix64(std::uint64_t v);

// splitmix64 generator.
struct Rng {
    std::uint64_t state;
};
std::uint64_t nextU64(Rng& rng);
// Uniform in [0, 1) with 24 bits.
float nextUnit(Rng& rng);

float smoothstep(float edge0, float edge1, float x);
float lerp(float a, float b, float t);
float clamp01(float v);

// A noise source: its own seed and, for tiling images, the lattice period in
// cells along each axis (coordinates are in cells, the pattern repeats every
// periodX cells along x and periodY along y).
struct NoiseLayer {
    std::uint64_t seed;
    int periodX;
    int periodY;
};

// Gradient noise, about -0.7 to 0.7, zero at lattice points.
float gradientNoise(const NoiseLayer& layer, float x, float y);

// Octaves of gradient noise, each twice the frequency (and period) and half
// the amplitude of the one before; roughly -1 to 1.
float fractalNoise(const NoiseLayer& layer, float x, float y, int octaves);

// Ridged multifractal: sharp crests where the noise crosses zero, rougher
// detail on the crests than in the hollows; 0 to about 1.
float ridgedNoise(const NoiseLayer& layer, float x, float y, int octaves);
