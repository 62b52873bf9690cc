// A look at the place before rendering it, for framing: the ground around
// the window (the window about half the preview's width), north up in the
// window's own frame, so that it runs on unbroken across the antimeridian
// and the 0 degree meridian of any raster. Its heights are tinted, land
// from green to brown and white and sea blue, and shaded; the window is
// outlined in red, the picture's footprint on the ground (where the rays of
// its border meet the blurred ground) in cyan, the map in white, and an
// arrow points from the window's centre towards the facing. Written with
// GDAL as a PNG or a JPEG, as the name ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/elevation/ground_frame.h"

inline constexpr int MaxPreviewSide = 1024;

struct Preview {
    int width = 0;
    int height = 0;
    std::string error;
};

// The format a preview's name asks for: "PNG", "JPEG", or empty for none.
std::string previewFormat(const std::string& name);

// path: where to write it; name: the file as messages name it, whose ending
// tells the format. footprint: in frame units, NaN where a ray meets none.
// Without a sea level nothing is water.
struct PreviewWater {
    std::optional<double> seaLevel;
    const std::vector<bool>* map = nullptr;  // the map's cells painted as water, row 0 its back
    int mapWidth = 0;
    int mapHeight = 0;
};
Preview writePreview(const std::string& path, const std::string& name, const HeightSource& source,
                     const Framing& framing, const std::vector<FramePoint>& footprint,
                     const PreviewWater& water);
