// Loading the seven surface images in their fixed order.

#include <cstddef>
#include <string>
#include <utility>

#include "bitmap/bitmap.h"
#include "trace/textures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every image is addressed with a row length of 256, so any other size is
// refused with a line naming the file, before its pixels are read.
std::optional<Bytes> loadSurfaceImage(const std::string& path) {
    return loadBitmapOfSize(path, TextureSize, TextureSize);
}

// The whole image: three bytes per texel.
bool loadColorImage(const std::string& path, Bytes& image) {
    std::optional<Bytes> loaded = loadSurfaceImage(path);
    if (!loaded) return false;
    image = std::move(*loaded);
    return true;
}

// The red byte of every texel, into a map already made at full size.
bool loadByteMap(const std::string& path, Bytes& map) {
    const std::optional<Bytes> image = loadSurfaceImage(path);
    if (!image) return false;
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = (*image)[3 * i];
    return true;
}

}  // namespace

// The steps run in this order, which is also the order of any failure line;
// the first failure ends the loading.
std::optional<TextureSet> loadTextureSet() {
    TextureSet set;
    if (!loadColorImage("img/rock.bmp", set.rockColor)) return std::nullopt;
    if (!loadColorImage("img/snow.bmp", set.snowColor)) return std::nullopt;
    constexpr std::size_t texels = std::size_t{TextureSize} * TextureSize;
    set.mixMask.assign(texels, 0);
    set.rockParallax.assign(texels, 0);
    set.snowParallax.assign(texels, 0);
    if (!loadColorImage("img/rock_normal.bmp", set.rockNormal)) return std::nullopt;
    if (!loadColorImage("img/snow_normal.bmp", set.snowNormal)) return std::nullopt;
    if (!loadByteMap("img/mix_mask.bmp", set.mixMask)) return std::nullopt;
    if (!loadByteMap("img/rock_parallax.bmp", set.rockParallax)) return std::nullopt;
    if (!loadByteMap("img/snow_parallax.bmp", set.snowParallax)) return std::nullopt;
    return set;
}
