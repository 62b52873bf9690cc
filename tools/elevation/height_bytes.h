// Heights in metres to the samples of the height map, dark (low) for high
// ground: a classic map's grey bytes, whose renderer height is (255 - byte)
// >> 3, 31 steps from byte 255 to byte 0; or a fine map's 16-bit samples,
// whose height is (65535 - v) / 2048, 0 to 32 scene units without steps.
// No formula here can overflow for finite heights and bounds, and no NaN
// reaches a sample.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "tools/scenes/scenes.h"

struct HeightScaling {
    // One of: the window's own relief over the whole range (neither set),
    // true scale times exaggeration, or the heights range[0] and range[1]
    // at the bottom and the top.
    std::optional<double> exaggeration;
    std::optional<std::array<double, 2>> range;
    // The sea's cells (those at or below it that the sea reaches) become
    // flat water at its height, the lowest level unless closed ground lies
    // lower; the land takes the levels above.
    std::optional<double> seaLevel;
    double cellMetres = 0;  // the ground's metres a scene unit, for the exaggeration
};

// The map's form: its size, and whether it is the classic one.
struct MapForm {
    int width = MapWidth;
    int height = MapHeight;
    bool fine = false;
};

struct MappedHeights {
    MapForm form;
    Picture map;                  // a classic map's bytes
    FineMap fine;                 // a fine map's samples
    std::vector<bool> sea;        // per cell, row 0 the back: painted as water
    std::vector<float> steps;     // per cell, the renderer's height before rounding
    std::vector<double> heights;  // per cell, in metres
    double lowest = 0;            // of the window
    double highest = 0;
    double base = 0;  // the height at the lowest land level
    double top = 0;   // the height at level 0 (the darkest sample)
    // Level of the lowest land: 255, or 247 (one step up) above a sea on a
    // classic map; 65535 on a fine one.
    int landLevels = 255;
    long long clampedHigh = 0;
    long long clampedLow = 0;
    long long seaCells = 0;
    long long closedBelowSea = 0;  // land at or below the sea level that the sea does not reach
    bool flat = false;
    // Heights of the Earth (or of a raster without a coordinate system): its
    // snow line and its sea apply. The import sets it false for a coordinate
    // system on another body (Mars, the Moon).
    bool earth = true;
    // The window's cells on the map, which also holds the ground around it:
    // columns left to right - 1, rows back (0 the map's back) to front - 1.
    // The import sets them; mapHeights leaves the whole map.
    int windowLeft = 0;
    int windowRight = MapWidth;
    int windowBack = 0;
    int windowFront = MapHeight;
    // The unrounded level (byte or sample) of a height, and the height of a level.
    double levelOf(double height) const;
    double heightOf(double level) const;
    // The renderer's height of a height in metres, unclamped, and back.
    double unitsOf(double height) const;
    double heightOfUnits(double units) const;
    // Metres of one of the 31 steps (classic) or of a scene unit (fine); the
    // exaggeration that gives comes with the cell size: at true scale a step
    // or a unit is as high as cellMetres.
    double metresPerStep() const;
};

inline constexpr double HeightSteps = 31;

// sea: the sea's cells, when there is a sea level; empty, every cell at or
// below it. lake: cells (none of the sea's) of a flat water surface, painted
// as water but kept at their own height as land is.
MappedHeights mapHeights(const std::vector<double>& heights, const HeightScaling& scaling,
                         const MapForm& form = {}, const std::vector<bool>& sea = {},
                         const std::vector<bool>& lake = {});
