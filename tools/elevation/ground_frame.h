// Where the map lies on the ground. The window is framed in a local
// azimuthal equidistant projection centred on it, where a metre is a metre
// every way, so its cells are square on the ground at any latitude and in
// any coordinate system of the raster. A raster without a coordinate system
// is framed in its own coordinates (a picture in columns and rows).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/elevation/height_source.h"

struct GroundFrame {
    Srs srs;             // the frame's coordinate system; none when the raster has none
    Transform toRaster;  // frame to raster coordinates
    Transform fromRaster;
    bool located = false;  // the centre has a latitude and longitude
    double latitude = 0;
    double longitude = 0;
};

struct FramePoint {
    double x = 0;
    double y = 0;
};

// The map's rectangle in the frame, its back turned towards the facing.
struct MapWindow {
    FramePoint centre;
    double across = 0;  // ground size from left to right, in frame units
    double depth = 0;   // from front to back
    double facingCos = 1;
    double facingSin = 0;
    // Map pixel (column, row) of width x height to frame coordinates.
    std::array<double, 6> transform(int width, int height) const;
    FramePoint at(double u, double v) const;  // u, v from 0 to 1 across and down the map
};

struct WindowRequest {
    std::optional<std::array<double, 4>> bounds;  // MINX MINY MAXX MAXY
    std::string boundsSrs;                        // their coordinate system, when not the raster's
    std::optional<std::array<double, 2>> centre;  // latitude, longitude
    std::optional<double> widthKm;
    double facing = 0;  // degrees clockwise from north
};

// How far the map reaches beyond the window on each side, in shares of the
// window's width (left, right) and depth (back, front); at most MostMargin.
inline constexpr double MostMargin = 1.5;
struct Margins {
    double left = 0;
    double right = 0;
    double back = 0;
    double front = 0;
};

// The window the request asks for, where it lies in the raster, and how
// much of it lies outside; and the map, the window with the ground around it
// that the picture shows too.
struct Framing {
    GroundFrame frame;
    MapWindow window;
    MapWindow map;    // the window until extendMap widens it
    Margins margins;  // of the map around the window
    std::vector<FramePoint>
        cellPixels;                     // the window cells' centres in raster pixels (NaN: nowhere)
    double outsideShare = 0;            // of the window's cells, beyond the raster's edges
    int pole = 0;                       // 1 or -1: the window holds the north or south pole
    bool inSamples = false;             // frame units are a picture's samples, not metres
    double pixelBox[4] = {0, 0, 0, 0};  // columns and rows that the map touches, widened a little
    double sampleAcross = 0;  // a sample's ground size about the window's centre, frame units
    double sampleDown = 0;
    std::string error;  // why there is no window
    std::vector<std::string> warnings;
};

Framing frameWindow(const HeightSource& source, const WindowRequest& request, int mapWidth,
                    int mapHeight);

// Makes the window smaller, so that it and the margins wanted around it
// (evened out to the window's shape) fill the window as it was, which
// becomes the map: a default window whose map would otherwise reach past
// the data. Sets the map and its margins.
void shrinkIntoMap(const HeightSource& source, Framing& framing, const Margins& wanted,
                   int mapWidth, int mapHeight);

// How far the raster's samples reach beyond each side of the window, in the
// window's shares, up to limit: the ground there is real.
Margins dataAround(const HeightSource& source, const Framing& framing, double limit);

// Lays the map around the window: wanted on each side, as far as the data
// reaches, and then evened out so that the map keeps the window's shape (a
// side that must grow past the data is filled in). Sets map, margins and the
// pixel box.
void extendMap(const HeightSource& source, Framing& framing, const Margins& wanted,
               const Margins& available);

// The window's rectangle on the map, in map shares: u from left to right,
// v from the back to the front.
struct WindowOnMap {
    double left = 0;
    double right = 1;
    double back = 0;
    double front = 1;
};
WindowOnMap windowOnMap(const Framing& framing);

// The raster's columns and rows under a rectangle of the frame, widened a
// little (columns may run past the edges of a raster that goes round).
std::array<double, 4> pixelBoxUnder(const HeightSource& source, const Framing& framing,
                                    const MapWindow& rect);

// Whether each cell of a map of width x height lies beyond the raster, row
// 0 the map's back.
std::vector<bool> cellsOutside(const HeightSource& source, const Framing& framing, int width,
                               int height);

// Frame points to raster pixels (column, row); NaN where a point has none.
std::vector<FramePoint> framePixels(const HeightSource& source, const GroundFrame& frame,
                                    const std::vector<FramePoint>& points);

// Latitudes and longitudes (in the raster's datum) to frame points; NaN
// where one has none. The frame must be located.
std::vector<FramePoint> latLonToFrame(const GroundFrame& frame,
                                      const std::vector<std::array<double, 2>>& latLons);

// A frame point to the window's u (0 to 1 from left to right) and v (0 to 1
// from the back to the front): the inverse of MapWindow::at.
FramePoint windowShare(const MapWindow& window, FramePoint p);

// Points around the window's edge, corners included.
std::vector<FramePoint> windowOutline(const MapWindow& window);

// Exact cosine and sine of a facing in degrees (N, E, S, W have no rounding).
std::pair<double, double> facingCosSin(double degrees);

// The coordinate system's short name, "EPSG:4326" or its own.
std::string srsName(OGRSpatialReferenceH srs);
