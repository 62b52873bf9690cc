// The view of an imported place, "view.txt": an eye, where it looks, the
// field of view and the sun, given on the ground (latitudes, longitudes,
// metres, azimuths from true north) and written in scene units through the
// same frame, placement and height mapping as the map itself.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tools/elevation/ground_frame.h"
#include "tools/elevation/height_bytes.h"

struct ViewRequest {
    std::optional<std::array<double, 2>> eye;     // latitude, longitude
    std::optional<double> eyeHeight;              // metres above the blurred ground; 2 by default
    std::optional<double> eyeAltitude;            // metres above sea level
    std::optional<std::array<double, 2>> lookAt;  // latitude, longitude: the blurred ground there
    std::optional<double> lookToward;             // azimuth; the facing by default
    double lookPitch = 0;                         // degrees up from level, in scene axes
    std::optional<double> fov;                    // horizontal, degrees
    std::optional<std::array<double, 2>> sun;     // azimuth and elevation, degrees
    std::optional<double> sunTime;                // a Julian day of universal time
    std::string sunTimeText;                      // as given
    bool given() const { return eye || sun || sunTime; }
};

inline constexpr double DefaultEyeHeight = 2;
inline constexpr double DefaultPlaceFov = 60;
// The renderer's picture unless the view says otherwise: 600 x 400.
inline constexpr double PictureAspect = 1.5;

struct PlaceView {
    std::string text;     // the file; empty when no view was asked for
    std::string summary;  // a line for standard error
    std::string error;    // why there is no view
};

// facing: the map's, the default direction to look in.
PlaceView placeView(const ViewRequest& request, const Framing& framing,
                    const MappedHeights& heights, double facing);

// The renderer's blurred ground of the map at a point in scene units (x 0
// to 191, z 0 to 127), between samples on the mesh's triangles.
double groundAt(const MappedHeights& heights, double x, double z);
