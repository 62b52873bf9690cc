// A look at the input before rendering it: a hillshade of the whole raster
// (a reduced copy, at most MaxPreviewSide pixels each way, its pixels square
// on the ground at its centre), the window outlined and an arrow towards the
// facing, written with GDAL's PNG driver.
#pragma once

#include <string>

#include "tools/elevation/ground_frame.h"

inline constexpr int MaxPreviewSide = 1024;

struct Preview {
    int width = 0;
    int height = 0;
    std::string error;
};

Preview writePreview(const std::string& path, const HeightSource& source, const Framing& framing);
