#include "tools/elevation/height_bytes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Byte 247 is the lowest of the second step: (255 - 247) >> 3 = 1.
constexpr int LandAboveSea = 255 - 8;
constexpr int FineLevels = 65535;

// A level's share of the renderer's heights: 31 steps over the classic
// bytes, a 2048th of a unit for a fine sample.
double unitsOfLevels(const MapForm& form, double levels) {
    return form.fine ? levels / 2048 : levels * HeightSteps / 255;
}
double topLevel(const MapForm& form) { return form.fine ? FineLevels : 255; }
double levelsPerUnit(const MapForm& form) { return form.fine ? 2048 : 8; }

}  // namespace

// Halves throughout: top - base may pass the largest double, their halves'
// difference never does, and halving is exact, so the levels are those of
// landLevels * (top - h) / (top - base).
double MappedHeights::levelOf(double height) const {
    return landLevels * (top / 2 - height / 2) / (top / 2 - base / 2);
}

double MappedHeights::heightOf(double level) const {
    return top - (top / 2 - base / 2) * (level / landLevels) * 2;
}

double MappedHeights::unitsOf(double height) const {
    return (topLevel(form) - levelOf(height)) / levelsPerUnit(form);
}

double MappedHeights::heightOfUnits(double units) const {
    return heightOf(topLevel(form) - levelsPerUnit(form) * units);
}

double MappedHeights::metresPerStep() const {
    return (top / 2 - base / 2) * 2 / unitsOfLevels(form, landLevels);
}

MappedHeights mapHeights(const std::vector<double>& heights, const HeightScaling& scaling,
                         const MapForm& form, const std::vector<bool>& sea,
                         const std::vector<bool>& lake) {
    MappedHeights m;
    m.form = form;
    m.windowRight = form.width;
    m.windowFront = form.height;
    m.heights = heights;
    m.landLevels = form.fine ? FineLevels : 255;
    const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
    m.lowest = *lowest;
    m.highest = *highest;
    m.sea.assign(heights.size(), false);
    double landLowest = m.lowest;
    bool closedBelow = false;
    if (scaling.seaLevel) {
        const double level = *scaling.seaLevel;
        double lowestLand = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < heights.size(); ++i) {
            m.sea[i] = sea.empty() ? heights[i] <= level : static_cast<bool>(sea[i]);
            if (!m.sea[i]) lowestLand = std::min(lowestLand, heights[i]);
            m.closedBelowSea += !m.sea[i] && heights[i] <= level && (lake.empty() || !lake[i]);
        }
        m.seaCells = std::count(m.sea.begin(), m.sea.end(), true);
        // Closed ground below the sea level keeps its depth; otherwise the
        // land starts at the sea, on a classic map one step above it (a fine
        // map's mask tells them apart).
        closedBelow = lowestLand < level;
        landLowest = closedBelow ? lowestLand : level;
        if (!form.fine && !closedBelow) m.landLevels = LandAboveSea;
    }
    if (scaling.range) {
        m.base = (*scaling.range)[0];
        m.top = (*scaling.range)[1];
    } else if (scaling.exaggeration) {
        m.base = landLowest;
        // The land's levels, each unit a cell wide at true scale, over the exaggeration.
        const double units = unitsOfLevels(form, m.landLevels);
        m.top = m.base + units * scaling.cellMetres / *scaling.exaggeration;
    } else {
        m.base = landLowest;
        m.top = m.highest;
    }
    // Means of equal heights may differ in their last bits; that is no relief.
    const double scale = std::max({1.0, std::fabs(m.base), std::fabs(m.top)});
    m.flat = !(m.top / 2 - m.base / 2 > 0.5e-9 * scale) ||
             m.seaCells == static_cast<long long>(heights.size());
    if (scaling.range && (m.lowest > m.top || m.highest < m.base)) m.flat = true;

    std::vector<std::uint16_t> levels(heights.size());
    m.steps.resize(heights.size());
    const double bottom = topLevel(form);
    for (std::size_t c = 0; c < heights.size(); ++c) {
        double level = m.landLevels;
        double exact = level;
        if (m.sea[c] && !closedBelow) {
            level = exact = bottom;
        } else if (m.sea[c]) {
            exact = std::clamp(m.levelOf(*scaling.seaLevel), 0.0, 1.0 * m.landLevels);
            level = std::floor(exact + 0.5);
        } else if (!m.flat || scaling.range) {
            exact = std::clamp(m.levelOf(heights[c]), 0.0, 1.0 * m.landLevels);
            level = std::floor(m.levelOf(heights[c]) + 0.5);
            if (!(level >= 0)) {
                m.clampedHigh += level < 0;
                level = 0;
            }
            if (level > m.landLevels) {
                ++m.clampedLow;
                level = m.landLevels;
            }
        }
        m.steps[c] = static_cast<float>((bottom - exact) / levelsPerUnit(form));
        levels[c] = static_cast<std::uint16_t>(level);
    }
    // Lakes keep their own height, and are painted as water as the sea is.
    for (std::size_t c = 0; c < lake.size(); ++c)
        if (lake[c]) m.sea[c] = true;
    if (form.fine) {
        m.fine = {form.width, form.height, std::move(levels)};
    } else {
        m.map = {MapWidth, MapHeight, std::vector<std::uint8_t>(3 * heights.size())};
        for (std::size_t c = 0; c < heights.size(); ++c)
            for (std::size_t k = 0; k < 3; ++k)
                m.map.rgb[3 * c + k] = static_cast<std::uint8_t>(levels[c]);
    }
    return m;
}
