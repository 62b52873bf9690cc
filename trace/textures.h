// The seven surface images (textures.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/report.h"
#include "common/parallel.h"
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
std::optional<TextureSet> loadFineTextureSet(const Scene& scene, FileReport& report,
                                             WorkerPool& pool);

// loadFineTextureSet in two halves, so that the files decode while the caller
// goes on. start decodes each file on a thread of its own (on the calling one,
// in finish, where the system starts no thread); finish then takes them in
// the fixed order with the same checks, reports and result, and converts the
// byte maps on the pool's threads. A decoding dropped unfinished waits for
// its threads.
struct DecodedSurface {
    std::string name;  // NAME, as the failures give it
    std::optional<std::vector<std::uint8_t>> rgb;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    FileReport report;
};
using FineTextureDecoding = std::array<std::future<DecodedSurface>, 7>;
FineTextureDecoding startFineTextureSet(const Scene& scene);
std::optional<TextureSet> finishFineTextureSet(FineTextureDecoding& decoding, FileReport& report,
                                               WorkerPool& pool);
