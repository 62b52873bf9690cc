/*
 * Gathers a classic scene's files from one seed, the height map ahead of the surfaces, and chooses
 * the image size for a fine scene.
 */
#include "tools/scenegen/scenegen.h"

#include "tools/scenegen/scene_surfaces.h"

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
    if (longer > MaxImageSide) {
        width = static_cast<int>(static_cast<long long>(width) * MaxImageSide / longer);
        height = static_cast<int>(static_cast<long long>(height) * MaxImageSide / longer);
    }
    // Shrinking can take a narrow map's short side below the minimum; that side is then raised
    // alone, giving up the proportions.
    return {width < MinImageSide ? MinImageSide : width,
            height < MinImageSide ? MinImageSide : height};
}
