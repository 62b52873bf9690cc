// Depth of field as plainly as it can be written: pixel loops column by
// column, the taps in order, clamped reads, the row sums in planes of their
// own.
#include "post/depth_of_field.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "post/picture.h"

namespace {

// The radius is 0 at depth 160, where the centre tap would compute 0 / 0, so callers pass only
// depths beyond 160. In the classic window, depth 500 gives radius 2.5, and a tap at offset 5 then
// weighs 1 / (1 + 2), a third.
float tapWeight(int o, float dn, const DepthOfFieldWindow& window) {
    const float r =
        clampFloat(remap(160.0f, 500.0f, 0.0f, window.radiusAt500, dn), 0.0f, window.radiusCap);
    return 1.0f / (1.0f + std::abs(static_cast<float>(o) / r));
}

}  // namespace

void applyDepthOfField(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                       PictureSize size) {
    const ClampedPicture p(size);
    const DepthOfFieldWindow window = depthOfFieldWindow(size);
    const int reach = window.reach;
    const auto count = static_cast<std::size_t>(pixelCount(size));
    // Colour sums and their weights stay undivided here, so that the column pass can combine them
    // and divide just once.
    std::vector<float> planeRed(count), planeGreen(count), planeBlue(count), planeWeight(count);
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            const int q = p.index(x, y);
            planeRed[q] = planeGreen[q] = planeBlue[q] = planeWeight[q] = 0.0f;
            // Written as a negation so that a NaN depth counts as near too; the pixel's four sums
            // then stay 0.
            if (!(depth[q] > 160.0f)) continue;
            for (int o = -reach; o <= reach; ++o) {
                // Taps past the border read the border pixel again, each with its own offset's
                // weight: at x = 0 the offsets -reach to 0 all read column 0.
                const int s = p.index(p.clampX(x + o), y);
                const float dn = depth[s];
                if (!(dn > 160.0f)) continue;
                const float w = tapWeight(o, dn, window);
                planeRed[q] += w * in[3 * s];
                planeGreen[q] += w * in[3 * s + 1];
                planeBlue[q] += w * in[3 * s + 2];
                planeWeight[q] += w;
            }
        }
    }
    // Needs the finished row sums up to reach rows above and below each pixel.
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
                const float w = tapWeight(o, dn, window);
                red += w * planeRed[s];
                green += w * planeGreen[s];
                blue += w * planeBlue[s];
                // Weighted like the colours, so an area of one colour keeps it, up to rounding.
                weightSum += w * planeWeight[s];
            }
            // The divisor is at least 1: this pixel is far, so its own centre tap weighs 1 in both
            // passes.
            out[3 * q] = red / weightSum;
            out[3 * q + 1] = green / weightSum;
            out[3 * q + 2] = blue / weightSum;
        }
    }
}
