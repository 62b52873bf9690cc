// A scene from real elevation data, read with GDAL (GeoTIFF, SRTM .hgt,
// ESRI ASCII grid, 8- or 16-bit PNG and TIFF, netCDF, VRT, ...): the window
// framed on the ground, its heights averaged onto the map, and surface
// images that fit the place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/elevation/colors.h"
#include "tools/elevation/ground_frame.h"
#include "tools/elevation/height_bytes.h"
#include "tools/elevation/place_view.h"
#include "tools/scenes/scene_surfaces.h"

struct ElevationRequest {
    std::vector<std::string> heights;  // files, folders of files, VRTs
    int band = 1;
    WindowRequest window;
    HeightScaling scaling;  // its cellMetres is the import's
    std::optional<Look> look;
    std::optional<double> snowLine;
    std::optional<ColorRequest> colors;  // draped over the ground
    std::uint64_t seed = 1;
    SizeRequest sizes;  // by default a fine map at the data's own resolution
    ViewRequest view;
    std::string previewPath;    // where to write the preview, if anywhere
    std::string previewName;    // the preview as the messages name it; its ending tells the format
    bool allowOutside = false;  // a window mostly outside the data: flat there, not refused
    bool progress = false;      // a progress line on standard error while reading large rasters
};

struct ElevationScene {
    std::vector<SceneFile> files;  // the height map and the seven images; valid when error is empty
    std::string error;             // one line naming the file and the reason
    std::vector<std::string> warnings;  // lines for standard error
    std::string summary;                // one line for standard error
    std::string viewSummary;            // and one for the view, when there is one
    int previewWidth = 0;
    int previewHeight = 0;
};

ElevationScene importElevation(const ElevationRequest& request);
