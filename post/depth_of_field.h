// Depth of field (depth_of_field.cpp), the literal form, and its window;
// post/fast/depth_of_field.h gives its bits on all cores.
#pragma once

#include "common/common.h"
#include "common/scene.h"

inline constexpr float FocusDepth = 160.0f;

// The taps o = -reach .. +reach; a pixel at depth dn reads with radius
// clampFloat(remap(160, 500, 0, radiusAt500, dn), 0, radiusCap). The window
// grows with k = pictureScale(size), so that a larger picture of the same view
// looks the same; at 600 x 400 (k = 1) it is the classic one.
struct DepthOfFieldWindow {
    int reach;          // 15 k
    float radiusAt500;  // 2.5 k
    float radiusCap;    // 4 k
};
inline DepthOfFieldWindow depthOfFieldWindow(PictureSize size) {
    const float k = pictureScale(size);
    return {scaledPixels(15, k), 2.5f * k, static_cast<float>(scaledPixels(4, k))};
}

// Blurs pixels deeper than FocusDepth, first along the rows and then along
// the columns, each tap weighted by the depth of the pixel it reads; taps on
// pixels at or before the focus are left out, and such pixels keep their
// colour. Reads in and depth, writes every pixel of out.
void applyDepthOfField(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                       PictureSize size);
