// The map's heights on its cells: GDAL's warper averages the samples under
// each cell (cubic where a cell is smaller than a sample, whose slopes run
// on smoothly from sample to sample),
// and GDAL's nodata filling gives the cells without a sample their
// neighbours' heights (under a spline, the samples' own missing ones first,
// so that the filled ground is as smooth as the data).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/elevation/ground_frame.h"
#include "tools/elevation/sample_grid.h"

// Where a cell's height comes from: its samples, or none because they are
// nodata, or none because it lies beyond the samples read.
enum class CellOrigin : std::uint8_t { Samples, NoData, Outside };

struct CellHeights {
    std::vector<double> heights;  // width x height, row 0 the map's back
    std::vector<CellOrigin> origins;
    std::array<double, 6> transform{};  // map pixel to frame coordinates
    long long missing = 0;              // cells that had no sample and were filled
    std::string error;
};

// The samples warped onto width x height cells over a rectangle of the
// frame, as the map's are; NaN where a cell has none.
CellHeights warpCells(const SampleGrid& samples, const GroundFrame& frame, const MapWindow& rect,
                      int width, int height, bool upsampling);

// Cells marked outside (when given) are flat at the lowest height the
// others have instead of filled in.
CellHeights warpToMap(const SampleGrid& samples, const Framing& framing, int width, int height,
                      bool upsampling, const std::vector<bool>& outside = {});

// The samples warped onto any grid of the frame (pixel transform gt) with
// one of GDAL's resamplings ("average", "min", ...), NaN where no sample
// reaches, unfilled.
CellHeights warpSamples(const SampleGrid& samples, const GroundFrame& frame,
                        const std::array<double, 6>& gt, int width, int height,
                        const char* resampling);
