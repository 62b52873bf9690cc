// Colours of the user's own over the ground: any raster GDAL reads (an
// orthophoto, a satellite scene, a land-cover map with its colour table, a
// rendered map), warped by the same warper into the same frame as the
// heights, straight onto the surface images' texels, so that a texel shows
// the colours of the ground it lies over. Three bands (or one grey band,
// or one with a colour table) make the colours; data that is not 8-bit, and
// 8-bit data given a range, is stretched to bytes band by band.
#pragma once

#include <string>
#include <vector>

#include "tools/elevation/map_heights.h"
#include "tools/elevation/place_surfaces.h"

struct ColorRequest {
    std::string path;
    std::vector<int> bands;     // one or three; empty: red, green and blue if it says, else 1, 2, 3
    std::vector<double> range;  // empty (2 to 98 % of each band), LOW HIGH, or a pair a band
};

// The colours over the map of cells.transform (width x height cells), at
// the images' size. error: why not, empty when they are there.
Drape drapeColors(const ColorRequest& request, const Framing& framing, const CellHeights& cells,
                  int width, int height, const ImageSize& images, std::string& error);

// The geotransform of images of the given size over a map: texel t's
// ground runs from map sample t (width - 1) / (images - 1) to the next's,
// and sample c stands at the centre of the map's cell c.
std::array<double, 6> texelTransform(const std::array<double, 6>& map, int width, int height,
                                     const ImageSize& images);

// The value at a share (0 to 1) of the sorted values, by nearest rank.
double percentile(std::vector<float> values, double share);
