// Bloom as plainly as it can be written: the brightened copy, then pixel
// loops column by column, the taps in order, clamped reads.
#include "post/bloom.h"

#include <cmath>
#include <cstddef>

#include "post/picture.h"

namespace {

float tapWeight(int o, const BloomWindow& window) {
    return 1.0f / (1.0f + std::abs(static_cast<float>(o) / static_cast<float>(window.before)));
}

}  // namespace

BlurImage applyBloom(ColorBuffer& color, WorkImage& work, PictureSize size) {
    const ClampedPicture p(size);
    const BloomWindow window = bloomWindow(size);
    const auto floats = 3 * static_cast<std::size_t>(pixelCount(size));
    for (std::size_t i = 0; i < floats; ++i) work[i] = (color[i] - 0.5f) * 1.4f + 0.5f;
    BlurImage blur(floats);
    // One pass of the blur, from `in` into `out`: along x (across) or y.
    const auto pass = [&](const auto& in, auto& out, bool across) {
        for (int x = 0; x < p.width; ++x) {
            for (int y = 0; y < p.height; ++y) {
                float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
                for (int o = -window.before; o <= window.after; ++o) {
                    const float w = tapWeight(o, window);
                    const int s =
                        3 * (across ? p.index(p.clampX(x + o), y) : p.index(x, p.clampY(y + o)));
                    red += w * in[s];
                    green += w * in[s + 1];
                    blue += w * in[s + 2];
                    weightSum += w;
                }
                const int t = 3 * p.index(x, y);
                out[t] = red / weightSum;
                out[t + 1] = green / weightSum;
                out[t + 2] = blue / weightSum;
            }
        }
    };
    pass(work, blur, true);
    pass(blur, work, false);
    for (std::size_t i = 0; i < floats; ++i) color[i] = color[i] + 0.5f * work[i] - 70.0f;
    return blur;
}
