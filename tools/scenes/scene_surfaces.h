// The seven surface images, made from a seed in one of a few looks.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/scenes/scenes.h"

// Which ground the renderer's two surfaces show: rock and snow (alpine),
// moss and forest over rock with meadow in the snow's place (temperate), or
// red rock with sand in the snow's place (arid). The seed varies the detail.
enum class Look { Alpine, Temperate, Arid };

// The images' size and how many times over their patterns repeat; a fine
// scene's images are PNG files, a classic one's 256 x 256 bitmaps.
struct ImageSize {
    int width = TextureSize;
    int height = TextureSize;
    int repeat = 1;
    bool fine = false;
};

// A fine scene's images of width x height (16 to 8192 a side).
ImageSize imageSize(int width, int height);

// One of a look's two surfaces: its colour, normal map and parallax map
// (the second is the snow's place: snow, meadow or sand).
struct SurfaceImages {
    Picture color;
    Picture normal;
    Picture parallax;
};
SurfaceImages makeSurface(std::uint64_t seed, Look look, bool second, const ImageSize& size = {});

// The seven images, "img/rock.bmp" (or .png) first, in a fixed order (as
// makeScene writes them): rock, snow, rock normal, snow normal, mix mask,
// rock parallax, snow parallax. The alpine ones are those of every
// generated scene.
std::vector<SceneFile> makeSurfaces(std::uint64_t seed, Look look = Look::Alpine,
                                    const ImageSize& size = {});

// The seed's mix mask alone: the snow line's wander over the terrain, once
// over the map at any size.
Picture makeMixMask(std::uint64_t seed, const ImageSize& size = {});
