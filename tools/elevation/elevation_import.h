// The height map from a real elevation raster, read with GDAL (GeoTIFF,
// SRTM .hgt, ESRI ASCII grid, 8- or 16-bit PNG and TIFF, netCDF, VRT, ...).
// North is the top of the map and east its right; the window keeps the
// map's ground aspect of 3 : 2 unless bounds are given.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/scenegen/scenegen.h"

struct ElevationRequest {
    std::string path;
    int band = 1;
    // MINX MINY MAXX MAXY in the raster's coordinates; for a raster without
    // georeferencing, columns and rows from its top-left corner.
    std::optional<std::array<double, 4>> bounds;
    // The heights that give the brightest and the darkest byte.
    std::optional<std::array<double, 2>> range;
    bool progress = false;  // a progress line on standard error while reading large rasters
};

struct ElevationMap {
    Picture map;                        // valid when error is empty
    std::string error;                  // one line naming the file and the reason
    std::vector<std::string> warnings;  // lines for standard error
    std::string summary;                // one line for standard output
};

ElevationMap importElevation(const ElevationRequest& request);
