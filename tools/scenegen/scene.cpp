#include "tools/scenegen/scenegen.h"

#include "tools/scenegen/scene_surfaces.h"

#include <utility>

std::vector<SceneFile> makeScene(std::uint64_t seed) {
    std::vector<SceneFile> files;
    files.push_back(pictureFile("malli.bmp", makeHeightMap(seed)));
    for (SceneFile& f : makeSurfaces(seed)) files.push_back(std::move(f));
    return files;
}
