// The float picture as bytes.
#include <cmath>

#include "common/wide_kernels.h"
#include "post/output.h"

namespace {

// Floats a part converts at least.
constexpr int FloatsPerPart = 16384;

// Raw pointers and a fixed count: a byte store may alias anything, which
// would otherwise make the compiler re-read the vectors' bounds each time.
WIDE_LOOP void convertRange(const float* source, std::uint8_t* target, int begin, int end) {
    for (int i = begin; i < end; ++i) {
        const float v = clampFloat(source[i], 0.0f, 255.0f);
        // clampFloat passes a NaN through, and converting one would be undefined.
        const float safe = std::isnan(v) ? 0.0f : v;
        target[i] = static_cast<std::uint8_t>(safe);
    }
}

}  // namespace

void convertToOutputImage(const ColorBuffer& color, OutputImage& out, PictureSize size,
                          WorkerPool& pool) {
    const float* source = color.data();
    std::uint8_t* target = out.data();
    const int count = 3 * pixelCount(size);
    parallelFor(pool, count, workersFor(count, pool.size(), FloatsPerPart),
                [&](int begin, int end) { wideLoop<convertRange>(source, target, begin, end); });
}
