// Loading the seven surface images in their fixed order.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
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
DecodedSurface decodeAnyImage(const std::string& name) {
    DecodedSurface d;
    d.name = name;
    std::error_code ignored;
    if (std::filesystem::exists(name + ".png", ignored))
        d.rgb = loadPngRgb(name + ".png", d.width, d.height, d.report);
    else
        d.rgb = loadBitmap(name + ".bmp", d.width, d.height, d.report);
    return d;
}

std::string sideText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The failure that a file of this size ends the loading with, if any: the
// first file's size must be in range, and the others must have it.
std::optional<Failure> sizeFailure(int file, const std::string& name, std::uint32_t width,
                                   std::uint32_t height, const TextureSet& set) {
    if (file == 0) {
        if (width >= MinTextureSide && width <= MaxTextureSide && height >= MinTextureSide &&
            height <= MaxTextureSide)
            return std::nullopt;
        return Failure{"Couldn't read " + name + ": it is " + sideText(width, height) +
                           " pixels; surface images are " + std::to_string(MinTextureSide) +
                           " to " + std::to_string(MaxTextureSide) + " a side!",
                       ""};
    }
    if (static_cast<int>(width) == set.width && static_cast<int>(height) == set.height)
        return std::nullopt;
    return Failure{name + " is " + sideText(width, height) + " pixels, not " +
                       sideText(static_cast<std::uint32_t>(set.width),
                                static_cast<std::uint32_t>(set.height)) +
                       "!",
                   ""};
}

// The red byte of every texel, in rows of the image spread over the pool.
void takeRedBytes(const Bytes& rgb, Bytes& map, int width, int height, WorkerPool& pool) {
    map.resize(rgb.size() / 3);
    const auto row = static_cast<std::size_t>(width);
    const int workers = workersFor(height, pool.size(), std::max(1, (1 << 18) / width));
    parallelFor(pool, height, workers, [&](int begin, int end) {
        for (std::size_t k = begin * row; k < end * row; ++k) map[k] = rgb[3 * k];
    });
}

}  // namespace

FineTextureDecoding startFineTextureSet(const Scene& scene) {
    FineTextureDecoding decoding;
    for (std::size_t i = 0; i < decoding.size(); ++i) {
        const auto decode = [name = scene.textures[i]] { return decodeAnyImage(name); };
        try {
            decoding[i] = std::async(std::launch::async, decode);
        } catch (const std::system_error&) {
            decoding[i] = std::async(std::launch::deferred, decode);
        }
    }
    return decoding;
}

std::optional<TextureSet> finishFineTextureSet(FineTextureDecoding& decoding, FileReport& report,
                                               WorkerPool& pool) {
    TextureSet set;
    set.clamp = true;
    Bytes* const images[] = {&set.rockColor, &set.snowColor,    &set.rockNormal,  &set.snowNormal,
                             &set.mixMask,   &set.rockParallax, &set.snowParallax};
    // The files in the classic order: colours, normals, then the byte maps.
    // Nothing of the files after the first failure is told, as if they had
    // not been read.
    for (int i = 0; i < 7; ++i) {
        DecodedSurface image = decoding[static_cast<std::size_t>(i)].get();
        report.warnings.insert(report.warnings.end(), image.report.warnings.begin(),
                               image.report.warnings.end());
        if (!image.rgb) {
            report.failure = std::move(image.report.failure);
            return std::nullopt;
        }
        if (std::optional<Failure> wrong =
                sizeFailure(i, image.name, image.width, image.height, set)) {
            report.failure = std::move(wrong);
            return std::nullopt;
        }
        set.width = static_cast<int>(image.width);
        set.height = static_cast<int>(image.height);
        Bytes& target = *images[i];
        if (i < 4)
            target = std::move(*image.rgb);
        else
            takeRedBytes(*image.rgb, target, set.width, set.height, pool);
    }
    return set;
}

std::optional<TextureSet> loadFineTextureSet(const Scene& scene, FileReport& report,
                                             WorkerPool& pool) {
    FineTextureDecoding decoding = startFineTextureSet(scene);
    return finishFineTextureSet(decoding, report, pool);
}
