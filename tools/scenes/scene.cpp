/*
 * Gathers the scene's files from one seed, height map first, and settles the pixel size of fine
 * surface images.
 */
#include "tools/scenes/scenes.h"

#include "tools/scenes/scene_surfaces.h"

#include <utility>

std::vector<SceneFile> makeScene(std::uint64_t seed) {
    std::vector<SceneFile> files;
    files.push_back(pictureFile("malli.bmp", makeHeightMap(seed)));
    for (SceneFile& f : makeSurfaces(seed)) files.push_back(std::move(f));
    return files;
}

std::array<int, 2> fineImageSize(const SizeRequest& request, int width, int height) {
    if (request.images) return *request.images;
    const int longer = width > height ? width : height;
    if (longer > MaxTextureSide) {
        // The product is formed in 64 bits so that it cannot overflow int; the longer side comes
        // out as exactly MaxTextureSide, the shorter rounds down.
        width = static_cast<int>(static_cast<long long>(width) * MaxTextureSide / longer);
        height = static_cast<int>(static_cast<long long>(height) * MaxTextureSide / longer);
    }
    return {width < MinTextureSide ? MinTextureSide : width,
            height < MinTextureSide ? MinTextureSide : height};
}
