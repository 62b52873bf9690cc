/*
 * Averages a window of elevation samples onto the map's cells and turns the cell heights into a
 * grey picture. axisWeights works out, for one axis, how much of each sample falls on which cells;
 * addSampleRow multiplies the overlaps of both axes into areas and adds them to a CellSums that
 * the caller keeps from row to row. Once the rows are in, cellHeights divides the sums and fills
 * empty cells, and heightsToPicture scales heights to bytes.
 */
#include "tools/elevation/elevation_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int CellCount = MapWidth * MapHeight;

bool hasValid(const CellSums& sums, int cell) { return sums.weight[static_cast<std::size_t>(cell)] > 0.0; }

// A cell with data is one of the nearest to some empty cell only if it has
// an empty neighbour: otherwise the neighbour one step towards the empty
// cell would be nearer. So the search for the nearest needs only those.
std::vector<int> cellsBorderingEmpty(const CellSums& sums) {
    std::vector<int> border;
    for (int z = 0; z < MapHeight; ++z)
        for (int x = 0; x < MapWidth; ++x) {
            if (!hasValid(sums, z * MapWidth + x)) continue;
            bool touches = false;
            // All eight neighbours count, and places off the map are not empty cells. The cell
            // itself is in the loop too, but it has data and so does not match.
            for (int dz = -1; dz <= 1 && !touches; ++dz)
                for (int dx = -1; dx <= 1 && !touches; ++dx) {
                    const int nx = x + dx;
                    const int nz = z + dz;
                    touches = nx >= 0 && nx < MapWidth && nz >= 0 && nz < MapHeight &&
                              !hasValid(sums, nz * MapWidth + nx);
                }
            if (touches) border.push_back(z * MapWidth + x);
        }
    return border;
}

// An edge a rounding error away from a sample edge is on it: otherwise a
// cell would get a sliver of the next sample, and with it that sample's value
// when all its own samples are missing.
double onSampleEdge(double edge) {
    const double nearest = std::round(edge);
    return std::fabs(edge - nearest) < 1e-9 ? nearest : edge;
}

}  // namespace

// Start 0, end 3 and 2 cells put the cell edges at 0, 1.5 and 3: sample 0 gives cell 0 a length of
// 1, sample 1 gives each cell 0.5, and sample 2 gives cell 1 a length of 1.
AxisWeights axisWeights(double start, double end, int cellCount) {
    start = onSampleEdge(start);
    end = onSampleEdge(end);
    AxisWeights axis;
    axis.firstSample = static_cast<int>(std::floor(start));
    // Exclusive: from a start of 0, an end of 2.5 still takes in sample 2, an end of exactly 2
    // does not.
    const int endSample = std::max(axis.firstSample + 1, static_cast<int>(std::ceil(end)));
    const double span = end - start;
    auto cellEdge = [&](int m) { return onSampleEdge(start + span * m / cellCount); };
    for (int k = axis.firstSample; k < endSample; ++k) {
        const double lo = std::max(start, static_cast<double>(k));
        const double hi = std::min(end, static_cast<double>(k) + 1.0);
        std::vector<std::pair<int, double>> cells;
        // One cell early, in case rounding put the first overlapped cell past lo.
        int m = std::clamp(static_cast<int>(std::floor((lo - start) / span * cellCount)) - 1, 0, cellCount - 1);
        for (; m < cellCount && cellEdge(m) < hi; ++m) {
            const double overlap = std::min(hi, cellEdge(m + 1)) - std::max(lo, cellEdge(m));
            // The cell started early may lie wholly before lo, which makes its overlap zero or
            // negative.
            if (overlap > 0.0) cells.emplace_back(m, overlap);
        }
        axis.cells.push_back(std::move(cells));
    }
    return axis;
}

void addSampleRow(CellSums& sums, const AxisWeights& columns, const std::vector<std::pair<int, double>>& rowCells,
                  const std::vector<double>& heights) {
    for (std::size_t k = 0; k < columns.cells.size() && k < heights.size(); ++k) {
        const double h = heights[k];
        // Left out of both sums, so a missing sample does not pull the average down.
        if (std::isnan(h)) continue;
        for (const auto& [z, wz] : rowCells)
            for (const auto& [x, wx] : columns.cells[k]) {
                const std::size_t cell = static_cast<std::size_t>(z * MapWidth + x);
                const double w = wx * wz;
                sums.weighted[cell] += w * h;
                sums.weight[cell] += w;
            }
    }
}

std::vector<double> cellHeights(const CellSums& sums) {
    std::vector<double> heights(CellCount, std::numeric_limits<double>::quiet_NaN());
    bool any = false;
    for (int c = 0; c < CellCount; ++c)
        if (hasValid(sums, c)) {
            heights[static_cast<std::size_t>(c)] =
                sums.weighted[static_cast<std::size_t>(c)] / sums.weight[static_cast<std::size_t>(c)];
            any = true;
        }
    // Past this point some cell has data, so whenever another is empty, border has an entry and
    // count below cannot stay 0.
    if (!any) return {};
    const std::vector<int> border = cellsBorderingEmpty(sums);
    // Means are read from heights and written to filled, so a filled cell is not the source of
    // another.
    std::vector<double> filled = heights;
    for (int c = 0; c < CellCount; ++c) {
        if (hasValid(sums, c)) continue;
        const int x = c % MapWidth;
        const int z = c / MapWidth;
        long nearest = std::numeric_limits<long>::max();
        double sum = 0.0;
        int count = 0;
        for (const int b : border) {
            const long dx = b % MapWidth - x;
            const long dz = b / MapWidth - z;
            // Squared whole numbers make ties exact: offsets (1, 2) and (2, 1) both give 5 and are
            // averaged, while a nearer cell starts the mean afresh.
            const long d = dx * dx + dz * dz;
            if (d > nearest) continue;
            if (d < nearest) {
                nearest = d;
                sum = 0.0;
                count = 0;
            }
            sum += heights[static_cast<std::size_t>(b)];
            ++count;
        }
        filled[static_cast<std::size_t>(c)] = sum / count;
    }
    return filled;
}

Picture heightsToPicture(const std::vector<double>& heights, double low, double high) {
    Picture pic;
    pic.width = MapWidth;
    pic.height = MapHeight;
    pic.rgb.resize(static_cast<std::size_t>(3 * CellCount));
    for (std::size_t c = 0; c < static_cast<std::size_t>(CellCount); ++c) {
        // Stays 255 for a flat range, which would otherwise divide by zero. With low 0 and high
        // 100 a height of 25 gives 191.25, stored as 191.
        double level = 255.0;
        if (high > low) level = std::floor(255.0 * (high - heights[c]) / (high - low) + 0.5);
        const auto byte = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
        for (int k = 0; k < 3; ++k) pic.rgb[3 * c + static_cast<std::size_t>(k)] = byte;
    }
    return pic;
}
