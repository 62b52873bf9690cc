// Writes the ground the renderer meshes for the scene of the working
// directory (bench/scene_map.h) as a 16-bit grey PNG with bright high: sample
// 2048 h for height h, row 0 at z = 0. POV-Ray's height_field of it, scaled
// by 65535 / 2048 in y, stands where our mesh does (bench/run_bench.py).
//
// usage: landscape_heights OUT.png
#include <cstdio>
#include <optional>

#include "bench/scene_map.h"
#include "bitmap/png.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: landscape_heights OUT.png\n");
        return 2;
    }
    WorkerPool pool;
    const std::optional<FineHeightMap> map = blurredSceneMap(Scene{}, pool);
    if (!map) return 1;
    // The map's values are the heights' samples already (dark-is-high
    // flipped on reading).
    return writeGreyPng16(argv[1], map->values, map->width, map->height) ? 0 : 1;
}
