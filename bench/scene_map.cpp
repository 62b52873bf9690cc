/*
 * Gives the blurred ground as a fine map from whichever height map the scene has, the fine file
 * coming before the classic one.
 */
#include "bench/scene_map.h"

#include <filesystem>
#include <utility>

#include "bench/indexed_mesh.h"
#include "bitmap/bitmap.h"
#include "bitmap/png.h"
#include "terrain/heightmap.h"
#include "terrain/mesh.h"

std::optional<FineHeightMap> blurredSceneMap(const Scene& scene, WorkerPool& pool) {
    std::error_code ignored;
    if (std::filesystem::exists(scene.fineHeightMap, ignored)) {
        std::optional<GreyImage> grey = loadGreyPng(scene.fineHeightMap);
        // A fine file that is there but can't be read ends the search: the classic map is tried
        // only when no fine file is found.
        if (!grey) return std::nullopt;
        FineHeightMap map =
            fineHeightMapOf(std::move(grey->samples), grey->width, grey->height, grey->bits, pool);
        grey.reset();
        blurFineHeightMap(map, pool);
        return map;
    }
    std::optional<HeightMap> classic = loadHeightMap(scene.classicHeightMap, scene.fineHeightMap);
    if (!classic) return std::nullopt;
    blurHeightMap(*classic);
    return fineMapOfClassic(*classic);
}
