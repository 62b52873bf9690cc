// From elevation samples to the 192 x 128 height map, without any file
// format: the area-weighted average of a window of samples, the filling of
// cells that got no valid sample, and the mapping of heights to grey bytes.
// Sample coordinates are oriented: x grows east, y grows south, (0, 0) is
// the north-west corner of the first sample, a sample is one unit square.
#pragma once

#include <utility>
#include <vector>

#include "tools/scenegen/scenegen.h"

// A rectangle in sample coordinates.
struct SampleWindow {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// How one axis of the window falls onto the cells: for every sample index
// from firstSample on, the cells it overlaps and the length of the overlap.
struct AxisWeights {
    int firstSample = 0;
    std::vector<std::vector<std::pair<int, double>>> cells;
    int endSample() const { return firstSample + static_cast<int>(cells.size()); }
};

AxisWeights axisWeights(double start, double end, int cellCount);

// Running sums per cell (row-major, MapWidth x MapHeight):
// weight * height and weight, over valid samples only.
struct CellSums {
    std::vector<double> weighted = std::vector<double>(MapWidth * MapHeight, 0.0);
    std::vector<double> weight = std::vector<double>(MapWidth * MapHeight, 0.0);
};

// Adds one row of samples (heights for the columns firstSample.. of
// columns; NaN marks a missing sample) that overlaps the cell rows rowCells.
void addSampleRow(CellSums& sums, const AxisWeights& columns, const std::vector<std::pair<int, double>>& rowCells,
                  const std::vector<double>& heights);

// The average height of each cell; a cell without a valid sample takes the
// mean of its nearest cells that have one. Empty when no cell has one.
std::vector<double> cellHeights(const CellSums& sums);

// Heights to grey: high gives 0 and low 255, linear, rounded to the nearest
// byte, clamped outside; a flat range (high <= low) gives 255 everywhere.
Picture heightsToPicture(const std::vector<double>& heights, double low, double high);
