// The literal one-thread forms of the three effects, written as plainly as
// possible (pixel loops column by column, taps in order, clamped reads). The
// effects of post.h must match them bit for bit: the tests compare them, and
// the benchmarks' baseline program runs them.
#pragma once

#include <cmath>

#include "common/common.h"

namespace reference {

inline int pixelIndex(int x, int y) { return ImageWidth * y + x; }
inline int clampX(int x) { return clampInt(x, 0, ImageWidth - 1); }
inline int clampY(int y) { return clampInt(y, 0, ImageHeight - 1); }

inline void antialiasing(const ColorBuffer& in, WorkImage& out) {
    for (int x = 0; x < ImageWidth; ++x) {
        for (int y = 0; y < ImageHeight; ++y) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int i = -1; i <= 1; ++i) {
                for (int j = -1; j <= 1; ++j) {
                    const int taxicab = std::abs(i) + std::abs(j);
                    const float w =
                        taxicab == 0 ? 5.656854f : (taxicab == 1 ? 1.2649111f : 0.4714045f);
                    const int s = 3 * pixelIndex(clampX(x + i), clampY(y + j));
                    red += w * in[s];
                    green += w * in[s + 1];
                    blue += w * in[s + 2];
                    weightSum += w;
                }
            }
            const int t = 3 * pixelIndex(x, y);
            out[t] = red / weightSum;
            out[t + 1] = green / weightSum;
            out[t + 2] = blue / weightSum;
        }
    }
}

inline float dofWeight(int o, float dn) {
    const float r = clampFloat(remap(160.0f, 500.0f, 0.0f, 2.5f, dn), 0.0f, 4.0f);
    return 1.0f / (1.0f + std::abs(static_cast<float>(o) / r));
}

inline void depthOfField(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out) {
    std::vector<float> planeRed(PixelCount), planeGreen(PixelCount), planeBlue(PixelCount),
        planeWeight(PixelCount);
    for (int x = 0; x < ImageWidth; ++x) {
        for (int y = 0; y < ImageHeight; ++y) {
            const int p = pixelIndex(x, y);
            planeRed[p] = planeGreen[p] = planeBlue[p] = planeWeight[p] = 0.0f;
            if (!(depth[p] > 160.0f)) continue;
            for (int o = -15; o <= 15; ++o) {
                const int s = pixelIndex(clampX(x + o), y);
                const float dn = depth[s];
                if (!(dn > 160.0f)) continue;
                const float w = dofWeight(o, dn);
                planeRed[p] += w * in[3 * s];
                planeGreen[p] += w * in[3 * s + 1];
                planeBlue[p] += w * in[3 * s + 2];
                planeWeight[p] += w;
            }
        }
    }
    for (int x = 0; x < ImageWidth; ++x) {
        for (int y = 0; y < ImageHeight; ++y) {
            const int p = pixelIndex(x, y);
            if (!(depth[p] > 160.0f)) {
                for (int k = 0; k < 3; ++k) out[3 * p + k] = in[3 * p + k];
                continue;
            }
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int o = -15; o <= 15; ++o) {
                const int s = pixelIndex(x, clampY(y + o));
                const float dn = depth[s];
                if (!(dn > 160.0f)) continue;
                const float w = dofWeight(o, dn);
                red += w * planeRed[s];
                green += w * planeGreen[s];
                blue += w * planeBlue[s];
                weightSum += w * planeWeight[s];
            }
            out[3 * p] = red / weightSum;
            out[3 * p + 1] = green / weightSum;
            out[3 * p + 2] = blue / weightSum;
        }
    }
}

inline float bloomWeight(int o) { return 1.0f / (1.0f + std::abs(static_cast<float>(o) / 12.0f)); }

inline BlurImage bloom(ColorBuffer& color, WorkImage& work) {
    for (std::size_t i = 0; i < color.size(); ++i) work[i] = (color[i] - 0.5f) * 1.4f + 0.5f;
    BlurImage blur(color.size());
    for (int x = 0; x < ImageWidth; ++x) {
        for (int y = 0; y < ImageHeight; ++y) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int o = -12; o <= 11; ++o) {
                const float w = bloomWeight(o);
                const int s = 3 * pixelIndex(clampX(x + o), y);
                red += w * work[s];
                green += w * work[s + 1];
                blue += w * work[s + 2];
                weightSum += w;
            }
            const int t = 3 * pixelIndex(x, y);
            blur[t] = red / weightSum;
            blur[t + 1] = green / weightSum;
            blur[t + 2] = blue / weightSum;
        }
    }
    for (int x = 0; x < ImageWidth; ++x) {
        for (int y = 0; y < ImageHeight; ++y) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int o = -12; o <= 11; ++o) {
                const float w = bloomWeight(o);
                const int s = 3 * pixelIndex(x, clampY(y + o));
                red += w * blur[s];
                green += w * blur[s + 1];
                blue += w * blur[s + 2];
                weightSum += w;
            }
            const int t = 3 * pixelIndex(x, y);
            work[t] = red / weightSum;
            work[t + 1] = green / weightSum;
            work[t + 2] = blue / weightSum;
        }
    }
    for (std::size_t i = 0; i < color.size(); ++i) color[i] = color[i] + 0.5f * work[i] - 70.0f;
    return blur;
}

}  // namespace reference
