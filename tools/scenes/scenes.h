// The scenes the generator makes and the files they are made of: a height
// map and the seven surface images that the renderer reads, all made from
// one seed. A classic scene is the 192 x 128 8-bit "malli.bmp" with 256 x
// 256 bitmaps; a fine one a 16-bit "malli.png" of any size with PNG surface
// images of any size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"   // MapWidth, MapHeight: the height map the renderer reads
#include "common/scene.h"    // the sides of fine maps and surface images it takes
#include "terrain/fine_map.h"  // a fine map's values a height unit
#include "trace/textures.h"  // TextureSize: its surface images

// A picture as red, green, blue bytes, row 0 the top row (the order in which
// the renderer addresses texels; the writer flips it into file order).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// A fine height map, row 0 the top row (the far edge, z = 0): the renderer
// takes sample v as the height (65535 - v) / 2048 and places sample (c, r)
// at x = 191 c / (width - 1), z = 127 r / (height - 1).
struct FineMap {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples;
};


// A file of the scene and its path relative to the scene folder: the path
// says what it is. ".bmp": the picture as a 24-bit bitmap; ".png": the fine
// map's samples when there are any, else the picture, in grey (its red) when
// grey is set; ".txt": the text.
struct SceneFile {
    std::string path;
    Picture picture;
    bool grey = false;
    FineMap map;
    std::string text;
};

// What the command line asks of the sizes: the classic map, a fine map of
// the size given, or the default (the classic map for a seed, the data's
// own resolution for an import); the images' size, or by default the map's.
struct SizeRequest {
    bool classic = false;
    std::optional<std::array<int, 2>> map;
    std::optional<std::array<int, 2>> images;
};

// The images of a fine map of width x height: the size asked for, or the
// map's own, scaled down to 8192 on its long side and up to 16 on each.
std::array<int, 2> fineImageSize(const SizeRequest& request, int width, int height);

inline SceneFile pictureFile(std::string path, Picture picture) {
    SceneFile f;
    f.path = std::move(path);
    f.picture = std::move(picture);
    return f;
}

// "malli.bmp": grey, dark is high. Picture row r is the terrain's z = r, so
// the top of the picture is the far side of the view and the bottom the near.
Picture makeHeightMap(std::uint64_t seed);

// The same range at any size from 2 x 2 to 16384 x 16384: the classic one,
// unrounded, refined on the map's own samples. 192 x 128 is the classic map
// itself without its 32 steps.
FineMap makeFineHeightMap(std::uint64_t seed, int width, int height);

// The renderer's own smoothing of a height map, applied to floats (sample
// (x, z) at width z + x): tap k of 21 weighs 1 / (|k| + 4)^2, edges repeat
// the border sample. It tells what shape of the terrain survives the blur.
std::vector<float> blurLikeRenderer(const std::vector<float>& f, int width = MapWidth,
                                    int height = MapHeight);

// Everything the renderer needs: "malli.bmp" and the seven surface images.
std::vector<SceneFile> makeScene(std::uint64_t seed);
