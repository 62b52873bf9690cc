// The demo scene generator: a height map and the seven surface images that
// the renderer reads, all made from one seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"   // MapWidth, MapHeight: the height map the renderer reads
#include "trace/textures.h"  // TextureSize: its surface images

// A picture as red, green, blue bytes, row 0 the top row (the order in which
// the renderer addresses texels; the writer flips it into file order).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// A picture and its path relative to the scene folder.
struct SceneFile {
    std::string path;
    Picture picture;
};

// "malli.bmp": grey, dark is high. Picture row r is the terrain's z = r, so
// the top of the picture is the far side of the view and the bottom the near.
Picture makeHeightMap(std::uint64_t seed);

// The renderer's own smoothing of the height map, applied to floats (cell
// (x, z) at 192 z + x): tap k of 21 weighs 1 / (|k| + 4)^2, edges repeat
// the border cell. It tells what shape of the terrain survives the blur.
std::vector<float> blurLikeRenderer(const std::vector<float>& f);

// Everything the renderer needs: "malli.bmp" and the seven surface images.
std::vector<SceneFile> makeScene(std::uint64_t seed);
