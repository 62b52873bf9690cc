// Antialiasing as plainly as it can be written: pixel loops column by column,
// the nine taps in order, clamped reads.
#include "post/antialias.h"

#include <cstdlib>

#include "post/picture.h"

// Smooths a picture by giving each pixel the weighted mean of its 3 x 3 neighbourhood; `out` must
// not share storage with `in`, since later pixels still read the unfiltered values of earlier
// ones.
void applyAntialiasing(const ColorBuffer& in, WorkImage& out, PictureSize size) {
    const ClampedPicture p(size);
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
            for (int i = -1; i <= 1; ++i) {
                for (int j = -1; j <= 1; ++j) {
                    const int taxicab = std::abs(i) + std::abs(j);
                    // Centre, side and corner taps: together about 12.602, so the centre makes up
                    // about 45% of the result.
                    const float w =
                        taxicab == 0 ? 5.656854f : (taxicab == 1 ? 1.2649111f : 0.4714045f);
                    const int s = 3 * p.index(p.clampX(x + i), p.clampY(y + j));
                    red += w * in[s];
                    green += w * in[s + 1];
                    blue += w * in[s + 2];
                    weightSum += w;
                }
            }
            const int t = 3 * p.index(x, y);
            // The weights do not add up to one, so without this division a flat area would come
            // out about 12.6 times too bright.
            out[t] = red / weightSum;
            out[t + 1] = green / weightSum;
            out[t + 2] = blue / weightSum;
        }
    }
}
