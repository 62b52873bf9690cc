#include "terrain/blur.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "common/common.h"

namespace {

constexpr int BlurRadius = 10;
constexpr int Taps = 2 * BlurRadius + 1;
constexpr int WeightOffset = 4;
// Cells whose sums are kept together: small enough for the sums and the
// taps they read to stay in the first-level cache.
constexpr int RunLength = 256;

struct Kernel {
    std::array<float, Taps> weights;  // tap k at k + 10
    float divisor;                    // their sum in tap order
};

Kernel blurKernel() {
    Kernel kernel{};
    for (int k = -BlurRadius; k <= BlurRadius; ++k) {
        const int n = (k < 0 ? -k : k) + WeightOffset;
        kernel.weights[static_cast<std::size_t>(k + BlurRadius)] = 1.0f / static_cast<float>(n * n);
    }
    kernel.divisor = 0.0f;
    for (float w : kernel.weights) kernel.divisor += w;
    return kernel;
}

// Cells 0 to count - 1 (at most RunLength) of a run: tapRow(k) gives tap k
// of every cell of the run. Cells are summed side by side, each with the
// float operations it would see alone. The quotient is truncated, never
// rounded, which can leave a uniform map one lower.
template <class Value, class TapRow>
void blurRun(const Kernel& kernel, int count, TapRow tapRow, Value* out) {
    std::array<float, RunLength> sum;
    std::fill_n(sum.begin(), count, 0.0f);
    for (int k = 0; k < Taps; ++k) {
        const float wk = kernel.weights[static_cast<std::size_t>(k)];
        const auto* taps = tapRow(k);
        for (int x = 0; x < count; ++x) sum[x] += wk * static_cast<float>(taps[x]);
    }
    for (int x = 0; x < count; ++x)
        out[x] = static_cast<Value>(static_cast<int>(sum[x] / kernel.divisor));
}

template <class Value>
void blurPlane(Value* values, int width, int height, WorkerPool& pool) {
    const Kernel kernel = blurKernel();
    const auto row = [width](int r) { return static_cast<std::size_t>(width) * r; };
    // Written whole by the first pass before the second reads it.
    std::vector<Value, UninitializedAllocator<Value>> rows(row(height));
    // Along the rows: each row padded with its edge values, tap k of cell c
    // at c + k. Then down the columns: tap k of row r is row r + k - 10.
    // A band of rows of the second pass needs the first pass's rows within
    // ten of it; its own rows of the map have been read by then.
    const auto alongRows = [&](int, int first, int last) {
        std::vector<float> padded(static_cast<std::size_t>(width) + 2 * BlurRadius);
        for (int r = first; r < last; ++r) {
            for (int i = 0; i < width + 2 * BlurRadius; ++i)
                padded[static_cast<std::size_t>(i)] =
                    static_cast<float>(values[row(r) + static_cast<std::size_t>(clampInt(
                                                           i - BlurRadius, 0, width - 1))]);
            for (int c = 0; c < width; c += RunLength)
                blurRun(
                    kernel, std::min(RunLength, width - c),
                    [&](int k) { return padded.data() + c + k; }, &rows[row(r) + c]);
        }
    };
    const auto downColumns = [&](int, int first, int last) {
        for (int r = first; r < last; ++r)
            for (int c = 0; c < width; c += RunLength)
                blurRun(
                    kernel, std::min(RunLength, width - c),
                    [&](int k) {
                        return &rows[row(clampInt(r + k - BlurRadius, 0, height - 1)) + c];
                    },
                    values + row(r) + c);
    };
    // Bands of some 16 rows, a few per thread, so that a thread the system
    // runs late holds up little.
    const int parts = std::max(1, std::min(height / 16, 8 * pool.size()));
    parallelForTwoPasses(pool, height, parts, BlurRadius, alongRows, downColumns);
}

}  // namespace

void blurHeights(std::uint8_t* values, int width, int height, WorkerPool& pool) {
    blurPlane(values, width, height, pool);
}

void blurHeights(std::uint16_t* values, int width, int height, WorkerPool& pool) {
    blurPlane(values, width, height, pool);
}
