/*
 * Builds small scenes whose outcome can be worked out by hand: catch-all cube levels, flat
 * triangles and texture sets of one value throughout. A test fills in UniformSurfaces, gets a
 * TextureSet from makeTextures and can then change single texels with setTexel.
 */
#include "tests/trace/trace_fixtures.h"

CubeLevels everyCubeHit(std::size_t n) {
    CubeLevels levels(static_cast<std::size_t>(cubeLevelCount(n)));
    std::size_t groups = n;
    for (auto& level : levels) {
        // Each level has a quarter of the groups of the one before, rounded down, plus one cube
        // for a remainder: n = 20 gives 6 cubes, then 2.
        groups /= 4;
        level.assign(groups + 1, Cube{.alwaysHit = true});
    }
    return levels;
}

Polygon flatTriangleAround(float x, float y, float z, float s) {
    return Polygon(x - s, y, z - s, x + 2 * s, y, z - s, x - s, y, z + 2 * s, 0, 0, 1, 0, 0, 1);
}

Polygon levelTriangle(float y) { return Polygon(0, y, 0, 1, y, 0, 0, y, 1, 0, 0, 1, 0, 0, 1); }

namespace {

std::vector<std::uint8_t> rgbImage(const std::uint8_t (&rgb)[3]) {
    std::vector<std::uint8_t> image(3 * TextureSize * TextureSize);
    for (std::size_t i = 0; i < image.size(); i += 3) {
        image[i] = rgb[0];
        image[i + 1] = rgb[1];
        image[i + 2] = rgb[2];
    }
    return image;
}

std::vector<std::uint8_t> byteMap(std::uint8_t value) {
    return std::vector<std::uint8_t>(TextureSize * TextureSize, value);
}

}  // namespace

TextureSet makeTextures(const UniformSurfaces& s) {
    return TextureSet{rgbImage(s.rockColor),  rgbImage(s.snowColor), rgbImage(s.rockNormal),
                      rgbImage(s.snowNormal), byteMap(s.mixMask),    byteMap(s.rockParallax),
                      byteMap(s.snowParallax)};
}

void setTexel(std::vector<std::uint8_t>& image, int u, int v, std::uint8_t r, std::uint8_t g,
              std::uint8_t b) {
    // Texels lie row by row, three bytes each; at() throws past the image's end.
    const std::size_t at = 3 * (static_cast<std::size_t>(TextureSize) * v + u);
    image.at(at) = r;
    image.at(at + 1) = g;
    image.at(at + 2) = b;
}
