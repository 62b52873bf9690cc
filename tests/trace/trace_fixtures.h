// Small hand-made scenes for the tracing tests.
#pragma once

#include <cstdint>

#include "trace/trace.h"

// Levels sized for n polygons in which every cube is a catch-all, so every
// walk offers every polygon.
CubeLevels everyCubeHit(std::size_t n);

// A triangle at height y whose point (x, z) lies inside it with a = b = 1/3:
// vertices (x - s, y, z - s), (x + 2s, y, z - s), (x - s, y, z + 2s).
Polygon flatTriangleAround(float x, float y, float z, float s);

// The flat triangle V0 = (0, y, 0), V1 = (1, y, 0), V2 = (0, y, 1) with
// texture coordinates (0, 0), (1, 0), (0, 1): normal (0, -1, 0),
// tangent (-1, 0, 0), bitangent (0, 0, -1), as on level terrain.
Polygon levelTriangle(float y);

// Every texel of each member set to one value: RGB for the four colour
// images, one byte for the three maps.
struct UniformSurfaces {
    std::uint8_t rockColor[3] = {200, 100, 50};
    std::uint8_t snowColor[3] = {20, 40, 60};
    std::uint8_t rockNormal[3] = {128, 128, 255};
    std::uint8_t snowNormal[3] = {128, 128, 255};
    std::uint8_t mixMask = 255;
    std::uint8_t rockParallax = 128;
    std::uint8_t snowParallax = 128;
};
TextureSet makeTextures(const UniformSurfaces& s);

// Sets texel (u, v) of a three-byte image.
void setTexel(std::vector<std::uint8_t>& image, int u, int v, std::uint8_t r, std::uint8_t g,
              std::uint8_t b);
