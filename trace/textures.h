// The seven surface images (textures.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Seven 256 x 256 images, row 0 = top row of the picture.
struct TextureSet {
    std::vector<std::uint8_t> rockColor;  // RGB, texel (u, v) at 3 * (256 v + u)
    std::vector<std::uint8_t> snowColor;
    std::vector<std::uint8_t> rockNormal;
    std::vector<std::uint8_t> snowNormal;
    std::vector<std::uint8_t> mixMask;  // one byte (red) per texel at 256 v + u
    std::vector<std::uint8_t> rockParallax;
    std::vector<std::uint8_t> snowParallax;
};

inline constexpr int TextureSize = 256;
// A mix-mask byte m puts the snow line at Lowest + m (Highest - Lowest) / 255
// height steps: rock below it, snow on and above.
inline constexpr int LowestSnowLine = 4;
inline constexpr int HighestSnowLine = 19;

// Reads the seven files under "img/" (relative to the working directory) in
// their fixed order. On the first missing, refused or wrongly sized file it
// prints its line and gives nothing.
std::optional<TextureSet> loadTextureSet();
