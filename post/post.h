// Picture-wide effects and the conversion to bytes, at any picture size.
//
// The effects read one buffer and write another in every pass, so they split
// their rows over the pool's threads without changing a single bit. Their
// windows grow with k = pictureScale(size), so that a larger picture of the
// same view looks the same; at 600 x 400 (k = 1) they are the classic ones.
#pragma once

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"

inline constexpr float FocusDepth = 160.0f;

// The depth of field's taps o = -reach .. +reach; a pixel at depth dn reads
// with radius clampFloat(remap(160, 500, 0, radiusAt500, dn), 0, radiusCap).
struct DepthOfFieldWindow {
    int reach;          // 15 k
    float radiusAt500;  // 2.5 k
    float radiusCap;    // 4 k
};
inline DepthOfFieldWindow depthOfFieldWindow(PictureSize size) {
    const float k = pictureScale(size);
    return {scaledPixels(15, k), 2.5f * k, static_cast<float>(scaledPixels(4, k))};
}

// The bloom's taps o = -before .. +after, weighing 1 / (1 + abs(o / before)).
struct BloomWindow {
    int before;  // 12 k
    int after;   // 11 k
};
inline BloomWindow bloomWindow(PictureSize size) {
    const float k = pictureScale(size);
    return {scaledPixels(12, k), scaledPixels(11, k)};
}

// Fixed 3 x 3 weighted average of every pixel; reads in, writes out.
void applyAntialiasing(const ColorBuffer& in, WorkImage& out, PictureSize size, WorkerPool& pool);

// Blurs pixels deeper than FocusDepth by the depth of each tap's pixel.
void applyDepthOfField(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                       PictureSize size, WorkerPool& pool);

// Adds half of a blurred, brightened copy back and lowers every channel by 70.
// color is input and output, work is scratch; returns the row-blurred copy.
BlurImage applyBloom(ColorBuffer& color, WorkImage& work, PictureSize size, WorkerPool& pool);

// Clamps each channel to 0..255 and truncates it; a NaN becomes 0.
void convertToOutputImage(const ColorBuffer& color, OutputImage& out, PictureSize size,
                          WorkerPool& pool);
