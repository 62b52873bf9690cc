// The raster the heights come from: one file, a folder of files or several
// files joined into one (GDAL's BuildVRT, in memory), with what the import
// needs to know of it.
#pragma once

#include <string>
#include <vector>

#include "tools/elevation/gdal_handles.h"

struct HeightSource {
    std::string name;  // for messages: the file or folder named first
    std::vector<Dataset> parts;
    Dataset mosaic;  // the parts joined, when there are several
    GDALDatasetH dataset = nullptr;
    GDALRasterBandH band = nullptr;
    int width = 0;
    int height = 0;
    // Pixel to raster coordinates. A picture without georeferencing gets
    // (0, 1, 0, 0, 0, -1): columns across and rows down, first row at the back.
    double gt[6] = {0, 1, 0, 0, 0, -1};
    bool picture = false;
    Srs srs;  // none without a coordinate system
    bool geographic = false;
    bool wrapsAround = false;  // its columns go all the way round the Earth
    // Raw sample to height: the band's scale and offset, its unit made metres.
    double heightScale = 1;
    double heightOffset = 0;
    // Its coordinate system lies on the Earth (or it has none); heights on
    // another body (Mars, the Moon) know nothing of the Earth's range.
    bool earth = true;
    double bodyRadius = 6378137;        // the ellipsoid's semi-major axis, metres
    std::vector<std::string> notes;     // for the summary line
    std::vector<std::string> warnings;  // lines for standard error
};

// Opens the files named (a folder stands for every raster in it) and joins
// them. Empty on success, otherwise the reason, and failedName the file.
std::string openHeightSource(const std::vector<std::string>& names, int band, HeightSource& source,
                             std::string& failedName);

// Whether a pixel transform is a usable one for its coordinate system;
// empty when it is, otherwise the reason.
std::string checkGeoTransform(const double* gt, int width, int height, bool geographic);
