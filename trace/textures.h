// The seven surface images (textures.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bitmap/report.h"
#include "common/scene.h"

// Seven images of one size (256 x 256 in a classic scene), row 0 = top row
// of the picture. A classic scene wraps lookups beyond an edge round to the
// opposite one; a fine scene clamps them to the edge.
struct TextureSet {
    std::vector<std::uint8_t> rockColor;  // RGB, texel (u, v) at 3 * (width v + u)
    std::vector<std::uint8_t> snowColor;
    std::vector<std::uint8_t> rockNormal;
    std::vector<std::uint8_t> snowNormal;
    std::vector<std::uint8_t> mixMask;  // one byte (red) per texel at width v + u
    std::vector<std::uint8_t> rockParallax;
    std::vector<std::uint8_t> snowParallax;
    int width = 256;
    int height = 256;
    bool clamp = false;
};

inline constexpr int TextureSize = 256;
// A mix-mask byte m puts the snow line at Lowest + m (Highest - Lowest) / 255
// height steps: rock below it, snow on and above.
inline constexpr int LowestSnowLine = 4;
inline constexpr int HighestSnowLine = 19;

// Reads the seven files scene.textures (".bmp", relative to the working
// directory) in their fixed order, adding what the readers say to report
// (bitmap/report.h). The first missing, refused or wrongly sized file ends
// the loading with its failure and nothing.
std::optional<TextureSet> loadTextureSet(const Scene& scene, FileReport& report);
// A fine scene's seven images (scene.textures, each NAME.png or else
// NAME.bmp): all of one size, 16 to 8192 a side, clamped at their edges.
std::optional<TextureSet> loadFineTextureSet(const Scene& scene, FileReport& report);
