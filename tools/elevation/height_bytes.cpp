#include "tools/elevation/height_bytes.h"

#include <algorithm>
#include <cmath>

namespace {

// Byte 247 is the lowest of the second step: (255 - 247) >> 3 = 1.
constexpr int LandAboveSea = 255 - 8;

}  // namespace

// Halves throughout: top - base may pass the largest double, their halves'
// difference never does, and halving is exact, so the bytes are those of
// landBytes * (top - h) / (top - base).
double MappedHeights::byteOf(double height) const {
    return landBytes * (top / 2 - height / 2) / (top / 2 - base / 2);
}

double MappedHeights::heightOf(double byte) const {
    return top - (top / 2 - base / 2) * (byte / landBytes) * 2;
}

double MappedHeights::metresPerStep() const {
    return (top / 2 - base / 2) * 2 / (landBytes * HeightSteps / 255);
}

MappedHeights mapHeights(const std::vector<double>& heights, const HeightScaling& scaling) {
    MappedHeights m;
    m.heights = heights;
    const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
    m.lowest = *lowest;
    m.highest = *highest;
    m.sea.assign(heights.size(), false);
    double landLowest = m.lowest;
    if (scaling.seaLevel) {
        m.landBytes = LandAboveSea;
        landLowest = *scaling.seaLevel;
        for (std::size_t i = 0; i < heights.size(); ++i) m.sea[i] = heights[i] <= *scaling.seaLevel;
        m.seaCells = std::count(m.sea.begin(), m.sea.end(), true);
    }
    if (scaling.range) {
        m.base = (*scaling.range)[0];
        m.top = (*scaling.range)[1];
    } else if (scaling.exaggeration) {
        m.base = landLowest;
        // The land's steps, each a cell wide at true scale, over the exaggeration.
        const double steps = m.landBytes * HeightSteps / 255;
        m.top = m.base + steps * scaling.cellMetres / *scaling.exaggeration;
    } else {
        m.base = landLowest;
        m.top = m.highest;
    }
    // Means of equal heights may differ in their last bits; that is no relief.
    const double scale = std::max({1.0, std::fabs(m.base), std::fabs(m.top)});
    m.flat = !(m.top / 2 - m.base / 2 > 0.5e-9 * scale) ||
             m.seaCells == static_cast<long long>(heights.size());
    if (scaling.range && (m.lowest > m.top || m.highest < m.base)) m.flat = true;

    m.map = {MapWidth, MapHeight, std::vector<std::uint8_t>(3 * heights.size())};
    m.steps.resize(heights.size());
    for (std::size_t c = 0; c < heights.size(); ++c) {
        double level = m.landBytes;
        double exact = level;
        if (m.sea[c]) {
            level = exact = 255;
        } else if (!m.flat || scaling.range) {
            exact = std::clamp(m.byteOf(heights[c]), 0.0, 1.0 * m.landBytes);
            level = std::floor(m.byteOf(heights[c]) + 0.5);
            if (!(level >= 0)) {
                m.clampedHigh += level < 0;
                level = 0;
            }
            if (level > m.landBytes) {
                ++m.clampedLow;
                level = m.landBytes;
            }
        }
        m.steps[c] = static_cast<float>((255 - exact) / 8);
        const auto byte = static_cast<std::uint8_t>(level);
        for (std::size_t k = 0; k < 3; ++k) m.map.rgb[3 * c + k] = byte;
    }
    return m;
}
