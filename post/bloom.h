// Bloom (bloom.cpp), the literal form, and its window; post/fast/bloom.h
// gives its bits on all cores.
#pragma once

#include "common/common.h"
#include "common/scene.h"

// The taps o = -before .. +after, weighing 1 / (1 + abs(o / before)). The
// window grows with k = pictureScale(size), so that a larger picture of the
// same view looks the same; at 600 x 400 (k = 1) it is the classic one.
struct BloomWindow {
    int before;  // 12 k
    int after;   // 11 k
};
inline BloomWindow bloomWindow(PictureSize size) {
    const float k = pictureScale(size);
    return {scaledPixels(12, k), scaledPixels(11, k)};
}

// Adds half of a blurred, brightened copy back and lowers every channel by 70.
// color is input and output, work is scratch (it ends holding the blurred
// copy); returns the copy blurred along the rows only.
BlurImage applyBloom(ColorBuffer& color, WorkImage& work, PictureSize size);
