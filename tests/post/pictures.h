// Pictures and depth buffers for the post-processing tests.
#pragma once

#include <cmath>
#include <cstring>
#include <random>

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"

// One pool on all cores for the tests that do not vary the number of workers.
inline WorkerPool& testPool() {
    static WorkerPool pool;
    return pool;
}

inline ColorBuffer uniformPicture(float value, PictureSize size = ClassicPicture) {
    return ColorBuffer(3 * static_cast<std::size_t>(pixelCount(size)), value);
}
inline DepthBuffer uniformDepths(float value, PictureSize size = ClassicPicture) {
    return DepthBuffer(static_cast<std::size_t>(pixelCount(size)), value);
}
inline int at(int x, int y) { return ImageWidth * y + x; }
inline int at(PictureSize size, int x, int y) { return size.width * y + x; }

// Picture sizes for the tests at any size: tiny, odd, classic and just off it,
// k = 0.5, 1.5 and 2, tall and wide.
inline constexpr PictureSize TestSizes[] = {{16, 16},    {17, 31},    {300, 200},
                                            {600, 400},  {601, 399},  {900, 600},
                                            {1200, 800}, {333, 1000}, {2000, 300}};

// Colours well outside 0..255 on both sides, with exact and negative zeros.
inline ColorBuffer randomPicture(unsigned seed, PictureSize size = ClassicPicture) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-150.0f, 450.0f);
    std::uniform_int_distribution<int> kind(0, 19);
    ColorBuffer picture(3 * static_cast<std::size_t>(pixelCount(size)));
    for (float& c : picture) {
        const int k = kind(random);
        c = k == 0 ? 0.0f : (k == 1 ? -0.0f : value(random));
    }
    return picture;
}

// Depths on both sides of the focus depth, many of them just at it, sky and far terrain.
inline DepthBuffer randomDepths(unsigned seed, PictureSize size = ClassicPicture) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_real_distribution<float> near(1.0f, 160.0f), around(159.9f, 160.1f),
        far(160.0f, 1200.0f);
    DepthBuffer depths(static_cast<std::size_t>(pixelCount(size)));
    for (float& d : depths) {
        switch (kind(random)) {
            case 0:
                d = 160.0f;
                break;
            case 1:
                d = std::nextafter(160.0f, 1000.0f);
                break;
            case 2:
                d = around(random);
                break;
            case 3:
            case 4:
                d = near(random);
                break;
            case 5:
            case 6:
                d = SkyDepth;
                break;
            default:
                d = far(random);
                break;
        }
    }
    return depths;
}

// Index of the first float whose bits differ, or -1 when all are the same.
template <class A, class B>
long firstDifference(const A& a, const B& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return -1;
}
