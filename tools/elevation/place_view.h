// The view of an imported place, "view.txt": by default one that frames the
// window (its four corners in the picture, its centre in the middle), or an
// eye, where it looks and the field of view given on the ground (latitudes,
// longitudes, metres, azimuths from true north); and the sun. All of it is
// written in scene units through the same frame, placement and height
// mapping as the map itself, for the renderer's pinhole: forward towards
// look_at, right = forward x (0, 1, 0), the field of view across a picture
// of 3 : 2.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/scene.h"  // DefaultFov: the renderer's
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
    bool classicView = false;  // without an eye, the renderer's classic view, not one that frames
};

inline constexpr double DefaultEyeHeight = 2;
// The field of view that frames the window unless --fov says otherwise; an
// eye given on the ground takes the renderer's own, DefaultFov.
inline constexpr double FramingFov = 60;
// The renderer's picture unless the view says otherwise: 600 x 400.
inline constexpr double PictureAspect = 1.5;

struct PlaceView {
    std::string text;     // the file
    std::string summary;  // a line for standard error
    std::string error;    // why there is no view
    // Where the rays of the picture's border meet the blurred ground, in
    // frame units, around the border from its bottom left corner; NaN where
    // a ray meets none (the sky).
    std::vector<FramePoint> footprint;
    // The ground around the window that the picture shows, in the window's
    // shares, as far as a map may reach; and what a view that frames the
    // window from its first pitch would show, which a map with the room
    // lets it take.
    Margins needed;
    Margins wanted;
};

// The ground around the window that a view will show, on flat ground: the
// first guess for the map, before its heights are known.
Margins viewMargins(const ViewRequest& request, const Framing& framing);

// facing: the map's, the default direction to look in. room: how far the
// map may reach past the window on each side, where the data goes on; a
// view that frames the window looks down more steeply until its picture
// stays within it.
PlaceView placeView(const ViewRequest& request, const Framing& framing,
                    const MappedHeights& heights, double facing, const Margins& room);

// The renderer's blurred ground of the map at a point in scene units (x 0
// to 191, z 0 to 127), between samples on the mesh's triangles.
double groundAt(const MappedHeights& heights, double x, double z);
