// Heights in metres to the grey bytes of the height map (dark is high: the
// renderer's height is (255 - byte) >> 3, 31 steps from byte 255 to byte 0).
// No formula here can overflow for finite heights and bounds, and no NaN
// reaches a byte.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "tools/scenegen/scenegen.h"

struct HeightScaling {
    // One of: the window's own relief over all steps (neither set), true
    // scale times exaggeration, or the heights range[0] and range[1] at
    // the bottom and the top.
    std::optional<double> exaggeration;
    std::optional<std::array<double, 2>> range;
    // Cells at or below it become the lowest level, water; the land takes
    // the levels above.
    std::optional<double> seaLevel;
    double cellMetres = 0;  // a cell's ground size, for the exaggeration
};

struct MappedHeights {
    Picture map;
    std::vector<bool> sea;     // per cell, row 0 the back
    std::vector<float> steps;  // per cell, the renderer's height before rounding: (255 - byte) / 8
    std::vector<double> heights;  // per cell, in metres
    double lowest = 0;            // of the window
    double highest = 0;
    double base = 0;      // the height at the lowest land byte
    double top = 0;       // the height at byte 0
    int landBytes = 255;  // byte of the lowest land: 255, or 247 (one step up) above a sea
    long long clampedHigh = 0;
    long long clampedLow = 0;
    long long seaCells = 0;
    bool flat = false;
    // The unrounded byte of a height, and the height of a byte.
    double byteOf(double height) const;
    double heightOf(double byte) const;
    // Metres of one of the 31 steps, and the exaggeration that gives (with
    // the cell size): steps stand cellMetres apart at true scale.
    double metresPerStep() const;
};

inline constexpr double HeightSteps = 31;

MappedHeights mapHeights(const std::vector<double>& heights, const HeightScaling& scaling);
