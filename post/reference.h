// The literal one-thread forms of the three effects, written as plainly as
// possible (pixel loops column by column, taps in order, clamped reads), at
// any picture size with the windows of post.h. The effects of post.h must
// match them bit for bit: the tests compare them, and the benchmarks'
// baseline program runs them.
#pragma once

#include <cmath>

#include "common/common.h"
#include "common/scene.h"
#include "post/post.h"

namespace reference {

// Indices count pixels, so colour buffers need them times 3 while depth and the weight planes use
// them as they are. The picture must be at least one pixel wide and high for a clamped coordinate
// to be valid.
struct Picture {
    int width, height;
    int index(int x, int y) const { return width * y + x; }
    int clampX(int x) const { return clampInt(x, 0, width - 1); }
    int clampY(int y) const { return clampInt(y, 0, height - 1); }
};

// Reads the neighbours from in and writes only out, so no pixel sees an already smoothed one. The
// order of the taps fixes the rounding of the sums, so changing it can change the bits.
inline void antialiasing(const ColorBuffer& in, WorkImage& out, PictureSize size) {
    const Picture p{size.width, size.height};
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int i = -1; i <= 1; ++i) {
                for (int j = -1; j <= 1; ++j) {
                    const int taxicab = std::abs(i) + std::abs(j);
                    const float w =
                        taxicab == 0 ? 5.656854f : (taxicab == 1 ? 1.2649111f : 0.4714045f);
                    // A tap beyond the edge counts the edge pixel again instead of being dropped,
                    // so the weights add up to about 12.602 at borders and corners too.
                    const int s = 3 * p.index(p.clampX(x + i), p.clampY(y + j));
                    red += w * in[s];
                    green += w * in[s + 1];
                    blue += w * in[s + 2];
                    weightSum += w;
                }
            }
            const int t = 3 * p.index(x, y);
            out[t] = red / weightSum;
            out[t + 1] = green / weightSum;
            out[t + 2] = blue / weightSum;
        }
    }
}

// The radius comes from the depth of the tap, not of the pixel being blurred. A tap at distance r
// weighs 1/2, at 2r 1/3; the weight never falls to 0, so the caller's reach is what ends the blur.
// Callers skip depths not above 160, where a radius of 0 would make the centre tap 0/0.
inline float dofWeight(int o, float dn, const DepthOfFieldWindow& window) {
    const float r =
        clampFloat(remap(160.0f, 500.0f, 0.0f, window.radiusAt500, dn), 0.0f, window.radiusCap);
    return 1.0f / (1.0f + std::abs(static_cast<float>(o) / r));
}

// Blurs along x into four planes, then along y from them. The planes keep undivided sums with
// their weight, so the single division at the end counts each row by how much far picture it
// really gathered.
inline void depthOfField(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                         PictureSize size) {
    const Picture p{size.width, size.height};
    const DepthOfFieldWindow window = depthOfFieldWindow(size);
    const int reach = window.reach;
    const auto count = static_cast<std::size_t>(pixelCount(size));
    std::vector<float> planeRed(count), planeGreen(count), planeBlue(count), planeWeight(count);
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            const int q = p.index(x, y);
            planeRed[q] = planeGreen[q] = planeBlue[q] = planeWeight[q] = 0.0f;
            // Written as a negated test so that a NaN depth also counts as near. Near pixels keep
            // zero sums here and are copied unchanged in the second pass.
            if (!(depth[q] > 160.0f)) continue;
            for (int o = -reach; o <= reach; ++o) {
                const int s = p.index(p.clampX(x + o), y);
                const float dn = depth[s];
                // Near taps are left out, so a sharp foreground does not bleed into the blurred
                // background.
                if (!(dn > 160.0f)) continue;
                const float w = dofWeight(o, dn, window);
                planeRed[q] += w * in[3 * s];
                planeGreen[q] += w * in[3 * s + 1];
                planeBlue[q] += w * in[3 * s + 2];
                planeWeight[q] += w;
            }
        }
    }
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            const int q = p.index(x, y);
            if (!(depth[q] > 160.0f)) {
                for (int k = 0; k < 3; ++k) out[3 * q + k] = in[3 * q + k];
                continue;
            }
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int o = -reach; o <= reach; ++o) {
                const int s = p.index(x, p.clampY(y + o));
                const float dn = depth[s];
                if (!(dn > 160.0f)) continue;
                const float w = dofWeight(o, dn, window);
                red += w * planeRed[s];
                green += w * planeGreen[s];
                blue += w * planeBlue[s];
                // The row's own weight is scaled by w just as its colours are, which keeps the
                // quotient a weighted mean. The pixel's own tap contributes in both passes, so the
                // sum is not 0.
                weightSum += w * planeWeight[s];
            }
            out[3 * q] = red / weightSum;
            out[3 * q + 1] = green / weightSum;
            out[3 * q + 2] = blue / weightSum;
        }
    }
}

// Distances on both sides are measured against window.before, which must not be 0. With before =
// 4, o = -4 weighs 1/2 and o = 2 weighs 2/3.
inline float bloomWeight(int o, const BloomWindow& window) {
    return 1.0f / (1.0f + std::abs(static_cast<float>(o) / static_cast<float>(window.before)));
}

// Changes color in place and uses work twice, first for the contrast-raised picture and then for
// the finished blur. The returned image is the blur along x alone.
inline BlurImage bloom(ColorBuffer& color, WorkImage& work, PictureSize size) {
    const Picture p{size.width, size.height};
    const BloomWindow window = bloomWindow(size);
    const auto floats = 3 * static_cast<std::size_t>(pixelCount(size));
    // Stretches values away from 0.5 without clamping: 200 becomes 279.8 and 0 becomes -0.2.
    for (std::size_t i = 0; i < floats; ++i) work[i] = (color[i] - 0.5f) * 1.4f + 0.5f;
    BlurImage blur(floats);
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int o = -window.before; o <= window.after; ++o) {
                const float w = bloomWeight(o, window);
                const int s = 3 * p.index(p.clampX(x + o), y);
                red += w * work[s];
                green += w * work[s + 1];
                blue += w * work[s + 2];
                weightSum += w;
            }
            const int t = 3 * p.index(x, y);
            blur[t] = red / weightSum;
            blur[t + 1] = green / weightSum;
            blur[t + 2] = blue / weightSum;
        }
    }
    // Reads blur and writes work, which the first pass no longer needs; blur stays intact for the
    // return.
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int o = -window.before; o <= window.after; ++o) {
                const float w = bloomWeight(o, window);
                const int s = 3 * p.index(x, p.clampY(y + o));
                red += w * blur[s];
                green += w * blur[s + 1];
                blue += w * blur[s + 2];
                weightSum += w;
            }
            const int t = 3 * p.index(x, y);
            work[t] = red / weightSum;
            work[t + 1] = green / weightSum;
            work[t + 2] = blue / weightSum;
        }
    }
    // color still holds the input here. In a flat picture 100 ends at 99.9, but 200 at 269.9 and 0
    // at -70.1, so results may leave 0..255.
    for (std::size_t i = 0; i < floats; ++i) color[i] = color[i] + 0.5f * work[i] - 70.0f;
    return blur;
}

}  // namespace reference
