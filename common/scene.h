// What one run renders: the picture's size and file, the view, the sun and
// the inputs' names. The classic scene is nothing but these defaults; the
// settings of view.txt and of the command line change them (app/settings.h),
// and every stage takes the record by const reference.
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "common/common.h"

// Picture sides the renderer takes, and the sides of a fine height map.
inline constexpr int MinPictureSide = 16, MaxPictureSide = 16384;
inline constexpr int MinMapSide = 2, MaxMapSide = 16384;
// Surface images of a fine scene, each side.
inline constexpr int MinTextureSide = 16, MaxTextureSide = 8192;

// The view of a free camera when only some of eye, look-at and fov are given.
inline constexpr Vec3 DefaultEye{128.0f, 128.0f, 192.0f};
inline constexpr Vec3 DefaultLookAt{97.5f, 0.0f, 80.0f};
inline constexpr float DefaultFov = 72.0f;

struct Scene {
    // The picture.
    int width = ImageWidth;
    int height = ImageHeight;
    std::string output = "teos.bmp";

    // The view: the classic image plane (sampled at the picture's size)
    // unless pinhole, which looks from eye at lookAt across fov degrees.
    bool pinhole = false;
    Vec3 eye = EyePoint;
    Vec3 lookAt = DefaultLookAt;
    float fov = DefaultFov;
    // Towards the sun, of unit length.
    Vec3 sun = LightDirection;

    // The height map: a fine one (malli.png: smooth heights, any size,
    // surfaces clamped at their edges) or the classic malli.bmp.
    bool fine = false;
    int mapWidth = MapWidth;
    int mapHeight = MapHeight;
    // The surface images' size (256 x 256 in a classic scene).
    int textureWidth = 256;
    int textureHeight = 256;

    std::string classicHeightMap = "malli.bmp";
    std::string fineHeightMap = "malli.png";
    std::string viewFile = "view.txt";
    // The surface images without their ending (".bmp", or ".png" in a fine
    // scene), in the order they are read.
    std::array<std::string, 7> textures = {"img/rock",       "img/snow",          "img/rock_normal",
                                           "img/snow_normal", "img/mix_mask",     "img/rock_parallax",
                                           "img/snow_parallax"};
};

inline int pixelCount(const Scene& scene) { return scene.width * scene.height; }

// A picture's size in pixels: what the effects and the sky-depth fill take.
struct PictureSize {
    int width;
    int height;
};
inline constexpr PictureSize ClassicPicture{ImageWidth, ImageHeight};

inline PictureSize pictureSize(const Scene& scene) { return {scene.width, scene.height}; }
inline int pixelCount(PictureSize size) { return size.width * size.height; }

inline bool sameVec(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The scene the classic route renders: the classic map, picture, plane and sun.
inline bool isClassic(const Scene& scene) {
    return !scene.fine && scene.width == ImageWidth && scene.height == ImageHeight &&
           !scene.pinhole && sameVec(scene.sun, LightDirection);
}

// How much larger than the classic picture the picture is: min(W / 600, H / 400).
inline float pictureScale(int width, int height) {
    return std::min(static_cast<float>(width) / static_cast<float>(ImageWidth),
                    static_cast<float>(height) / static_cast<float>(ImageHeight));
}

inline float pictureScale(PictureSize size) { return pictureScale(size.width, size.height); }

// A window or radius of classicPixels at the classic size, scaled by k and
// rounded to whole pixels, at least one.
inline int scaledPixels(int classicPixels, float k) {
    return std::max(1, static_cast<int>(static_cast<float>(classicPixels) * k + 0.5f));
}
