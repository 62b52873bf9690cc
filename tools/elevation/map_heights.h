// The window's heights on the map's cells: GDAL's warper averages the
// samples under each cell (bilinear where a cell is smaller than a sample),
// and GDAL's nodata filling gives the cells without a sample their
// neighbours' heights.
#pragma once

#include <string>
#include <vector>

#include "tools/elevation/ground_frame.h"
#include "tools/elevation/sample_grid.h"

struct CellHeights {
    std::vector<double> heights;  // width x height, row 0 the map's back
    long long missing = 0;        // cells that had no sample and were filled
    std::string error;
};

CellHeights warpToMap(const SampleGrid& samples, const Framing& framing, int width, int height,
                      bool upsampling);
