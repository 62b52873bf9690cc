// The float picture as bytes.
#include <cmath>

#include "post/post.h"

void convertToOutputImage(const ColorBuffer& color, OutputImage& out) {
    // Raw pointers and a fixed count: a byte store may alias anything, which
    // would otherwise make the compiler re-read the vectors' bounds each time.
    const float* source = color.data();
    std::uint8_t* target = out.data();
    const std::size_t count = color.size();
    for (std::size_t i = 0; i < count; ++i) {
        const float v = clampFloat(source[i], 0.0f, 255.0f);
        // clampFloat passes a NaN through, and converting one would be undefined.
        const float safe = std::isnan(v) ? 0.0f : v;
        target[i] = static_cast<std::uint8_t>(safe);
    }
}
