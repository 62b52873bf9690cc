// Loading the seven surface images in their fixed order.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#include "bitmap/bitmap.h"
#include "bitmap/png.h"
#include "trace/textures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every image is addressed with a row length of 256, so any other size is
// refused with a failure naming the file, before its pixels are read.
std::optional<Bytes> loadSurfaceImage(const std::string& path, FileReport& report) {
    return loadBitmapOfSize(path, TextureSize, TextureSize, report);
}

// The whole image: three bytes per texel.
bool loadColorImage(const std::string& path, Bytes& image, FileReport& report) {
    std::optional<Bytes> loaded = loadSurfaceImage(path, report);
    if (!loaded) return false;
    image = std::move(*loaded);
    return true;
}

// The red byte of every texel, into a map already made at full size.
bool loadByteMap(const std::string& path, Bytes& map, FileReport& report) {
    const std::optional<Bytes> image = loadSurfaceImage(path, report);
    if (!image) return false;
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = (*image)[3 * i];
    return true;
}

}  // namespace

// The steps run in this order, which is also the order of what the report
// holds; the first failure ends the loading.
std::optional<TextureSet> loadTextureSet(const Scene& scene, FileReport& report) {
    const auto file = [&](int i) { return scene.textures[static_cast<std::size_t>(i)] + ".bmp"; };
    TextureSet set;
    if (!loadColorImage(file(0), set.rockColor, report)) return std::nullopt;
    if (!loadColorImage(file(1), set.snowColor, report)) return std::nullopt;
    constexpr std::size_t texels = std::size_t{TextureSize} * TextureSize;
    set.mixMask.assign(texels, 0);
    set.rockParallax.assign(texels, 0);
    set.snowParallax.assign(texels, 0);
    if (!loadColorImage(file(2), set.rockNormal, report)) return std::nullopt;
    if (!loadColorImage(file(3), set.snowNormal, report)) return std::nullopt;
    if (!loadByteMap(file(4), set.mixMask, report)) return std::nullopt;
    if (!loadByteMap(file(5), set.rockParallax, report)) return std::nullopt;
    if (!loadByteMap(file(6), set.snowParallax, report)) return std::nullopt;
    return set;
}

namespace {

// A fine scene's image: NAME.png where there is one, otherwise NAME.bmp.
std::optional<Bytes> loadAnyImage(const std::string& name, std::uint32_t& width,
                                  std::uint32_t& height, FileReport& report) {
    std::error_code ignored;
    if (std::filesystem::exists(name + ".png", ignored))
        return loadPngRgb(name + ".png", width, height, report);
    return loadBitmap(name + ".bmp", width, height, report);
}

std::string sideText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

std::optional<TextureSet> loadFineTextureSet(const Scene& scene, FileReport& report) {
    TextureSet set;
    set.clamp = true;
    std::vector<Bytes*> images = {&set.rockColor,   &set.snowColor, &set.rockNormal,
                                  &set.snowNormal,  &set.mixMask,   &set.rockParallax,
                                  &set.snowParallax};
    // The files in the classic order: colours, normals, then the byte maps.
    for (int i = 0; i < 7; ++i) {
        const std::string& name = scene.textures[static_cast<std::size_t>(i)];
        std::uint32_t width = 0, height = 0;
        std::optional<Bytes> image = loadAnyImage(name, width, height, report);
        if (!image) return std::nullopt;
        if (i == 0) {
            if (width < MinTextureSide || width > MaxTextureSide || height < MinTextureSide ||
                height > MaxTextureSide) {
                report.failure =
                    Failure{"Couldn't read " + name + ": it is " + sideText(width, height) +
                                " pixels; surface images are " + std::to_string(MinTextureSide) +
                                " to " + std::to_string(MaxTextureSide) + " a side!",
                            ""};
                return std::nullopt;
            }
            set.width = static_cast<int>(width);
            set.height = static_cast<int>(height);
        } else if (static_cast<int>(width) != set.width || static_cast<int>(height) != set.height) {
            report.failure = Failure{name + " is " + sideText(width, height) + " pixels, not " +
                                         sideText(static_cast<std::uint32_t>(set.width),
                                                  static_cast<std::uint32_t>(set.height)) +
                                         "!",
                                     ""};
            return std::nullopt;
        }
        Bytes& target = *images[static_cast<std::size_t>(i)];
        if (i < 4) {
            target = std::move(*image);
            continue;
        }
        // The byte maps keep the red byte of each texel.
        target.resize(image->size() / 3);
        for (std::size_t k = 0; k < target.size(); ++k) target[k] = (*image)[3 * k];
    }
    return set;
}
