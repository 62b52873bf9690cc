/*
 * Finds where the map's window lies on the ground and which raster samples lie under it.
 * frameWindow has placeWindow choose the centre and size, then settleWindow measures the result. A
 * raster with a coordinate system gets an azimuthal equidistant frame in metres around the
 * window's centre; without one, the raster's own coordinates serve. Points go from shares of the
 * window through MapWindow::at to the frame, and through framePixels to columns and rows. A point
 * that cannot be projected becomes NaN and counts as outside. shrinkIntoMap and extendMap add
 * margins to a Framing that frameWindow has already filled.
 */
#include "tools/elevation/ground_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/common.h"  // MapWidth, MapHeight

#include "tools/scenes/numbers.h"

namespace {

// Marks a point with no place. Comparisons with NaN are false, so the range tests here are written
// to reject it, as in !(a <= b).
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Farther from the centre the projection folds back over the Earth.
constexpr double FrameReach = 2.0e7;
// Points on each side of a window's outline, 128 in all. Straight sides in the frame become curves
// in the raster, so the four corners alone would not tell whether a window fits.
constexpr int OutlineSteps = 32;

// The six numbers follow GDAL's geotransform order: origin x, x per column, x per row, origin y, y
// per column, y per row. Given an inverted transform, the same sum turns coordinates into columns
// and rows.
FramePoint applyTransform(const double* gt, double col, double row) {
    return {gt[0] + col * gt[1] + row * gt[2], gt[3] + col * gt[4] + row * gt[5]};
}

// The latitude and longitude system on the same datum as srs, or null if it has none. The
// traditional axis order makes x the longitude and y the latitude, even where an authority's
// definition puts latitude first; toLatLon and latLonToFrame rely on that.
Srs latLonOf(OGRSpatialReferenceH srs) {
    Srs geographic(OSRCloneGeogCS(srs));
    if (geographic) OSRSetAxisMappingStrategy(geographic.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return geographic;
}

Transform transformBetween(OGRSpatialReferenceH from, OGRSpatialReferenceH to) {
    return Transform(OCTNewCoordinateTransformation(from, to));
}

// Points from one coordinate system to another, in place; NaN where it fails.
void transformPoints(OGRCoordinateTransformationH ct, std::vector<FramePoint>& points) {
    std::vector<double> x(points.size());
    std::vector<double> y(points.size());
    // One flag for each point, so that a single point that fails becomes NaN without spoiling the
    // rest of the batch.
    std::vector<int> ok(points.size(), 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        x[i] = points[i].x;
        y[i] = points[i].y;
    }
    if (!points.empty())
        OCTTransformEx(ct, static_cast<int>(points.size()), x.data(), y.data(), nullptr, ok.data());
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = ok[i] && std::isfinite(x[i]) && std::isfinite(y[i]) ? FramePoint{x[i], y[i]}
                                                                        : FramePoint{NaN, NaN};
}

// Written so that NaN fails the row test. That is enough for a raster that wraps around too, where
// the column is not tested: applyTransform mixes x and y into both results, so a NaN in one
// reaches the other.
bool inside(const HeightSource& s, const FramePoint& p) {
    if (!(p.y >= 0 && p.y <= s.height)) return false;
    return s.wrapsAround || (p.x >= 0 && p.x <= s.width);
}

// Builds a frame whose origin is the given place, with distances true from there outwards. Returns
// an empty string on success, otherwise the reason, in which case the frame may be half filled and
// must not be used.
std::string makeFrame(const HeightSource& source, double latitude, double longitude,
                      GroundFrame& frame) {
    // Starting from the raster's own geographic system keeps its datum, so the frame and the
    // raster differ in projection alone.
    frame.srs.reset(OSRCloneGeogCS(source.srs.get()));
    if (!frame.srs || OSRSetAE(frame.srs.get(), latitude, longitude, 0, 0) != OGRERR_NONE)
        return "its coordinate system has no latitude and longitude to frame the window in";
    OSRSetAxisMappingStrategy(frame.srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    frame.toRaster = transformBetween(frame.srs.get(), source.srs.get());
    frame.fromRaster = transformBetween(source.srs.get(), frame.srs.get());
    if (!frame.toRaster || !frame.fromRaster)
        return gdalReason("GDAL cannot project its coordinates");
    // Set last, once both transforms exist: poleIn and shrinkIntoMap ask it before they use the
    // frame's coordinate system, and framePixels takes the longitude as its reference.
    frame.located = true;
    frame.latitude = latitude;
    frame.longitude = longitude;
    return "";
}

// A point in some coordinate system to latitude and longitude.
bool toLatLon(OGRSpatialReferenceH srs, FramePoint p, double& latitude, double& longitude) {
    const Srs geographic = latLonOf(srs);
    if (!geographic) return false;
    const Transform ct = transformBetween(srs, geographic.get());
    if (!ct) return false;
    std::vector<FramePoint> points{p};
    transformPoints(ct.get(), points);
    longitude = points[0].x;
    latitude = points[0].y;
    return std::isfinite(latitude) && std::isfinite(longitude);
}

}  // namespace

// Each step adds one point to each side, and each side stops one step short of its end, where the
// next begins, so a corner appears once. The points are not in order around the window; the
// callers need them merely as a set.
std::vector<FramePoint> windowOutline(const MapWindow& w) {
    std::vector<FramePoint> points;
    for (int i = 0; i < OutlineSteps; ++i) {
        const double t = static_cast<double>(i) / OutlineSteps;
        for (const auto& [u, v] : {std::pair{t, 0.0}, {1.0, t}, {1.0 - t, 1.0}, {0.0, 1.0 - t}})
            points.push_back(w.at(u, v));
    }
    return points;
}

namespace {

// Tests the outline and not the interior, which is enough for a raster without holes in its
// extent. Samples without data play no part here.
bool fits(const HeightSource& source, const GroundFrame& frame, const MapWindow& w) {
    for (const FramePoint& p : framePixels(source, frame, windowOutline(w)))
        if (!inside(source, p)) return false;
    return true;
}

// The largest window of 3 : 2 on the ground around w's centre that lies
// inside the raster: exact for a raster framed in its own coordinates whose
// edges run along the axes, otherwise found by halving.
double largestDepth(const HeightSource& source, const GroundFrame& frame, MapWindow w,
                    double start) {
    // The window comes in by value with its shape already set; this ratio is kept while the depth
    // varies.
    const double aspect = w.across / w.depth;
    const double* gt = source.gt;
    if (!frame.srs && ((gt[2] == 0 && gt[4] == 0) || (gt[1] == 0 && gt[5] == 0))) {
        const FramePoint a = applyTransform(source.gt, 0, 0);
        const FramePoint b = applyTransform(source.gt, source.width, source.height);
        const double halfX =
            std::min(w.centre.x - std::min(a.x, b.x), std::max(a.x, b.x) - w.centre.x);
        const double halfY =
            std::min(w.centre.y - std::min(a.y, b.y), std::max(a.y, b.y) - w.centre.y);
        // A turned window reaches across / 2 * c + depth / 2 * s from its centre along x, and the
        // same with c and s swapped along y. Solved for the depth: with 1500 to spare along x and
        // 500 along y, facing 0 gives min(1500 / 0.75, 500 / 0.5) = 1000, facing 90 gives min(1500
        // / 0.5, 500 / 0.75) = 667.
        const double c = std::fabs(w.facingCos);
        const double s = std::fabs(w.facingSin);
        return std::max(
            0.0, std::min(halfX / (aspect / 2 * c + s / 2), halfY / (aspect / 2 * s + c / 2)));
    }
    auto tryDepth = [&](double d) {
        w.depth = d;
        w.across = aspect * d;
        return fits(source, frame, w);
    };
    // low is a depth known to fit, or 0, and high ends as one that does not fit or has reached
    // FrameReach. Doubling finds the bracket from a start of about one sample; if even the start
    // does not fit, the halving searches below it.
    double low = 0;
    double high = start;
    while (tryDepth(high) && high < FrameReach) {
        low = high;
        high *= 2;
    }
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (tryDepth(mid) ? low : high) = mid;
    }
    return low;
}

// A sample's ground size at a pixel, across and down, in frame units.
std::pair<double, double> sampleSize(const HeightSource& source, const GroundFrame& frame,
                                     FramePoint pixel) {
    // Keeps the pixel half a sample from the raster's edges, so that the four points measured
    // around it stay on the raster. A pixel that could not be projected is replaced by the
    // raster's middle.
    pixel.x =
        std::clamp(std::isfinite(pixel.x) ? pixel.x : source.width / 2.0, 0.5, source.width - 0.5);
    pixel.y = std::clamp(std::isfinite(pixel.y) ? pixel.y : source.height / 2.0, 0.5,
                         source.height - 0.5);
    // The middles of the sample's left, right, upper and lower edges. Their distances are taken
    // after projection, so a sample measured in degrees comes out in metres.
    std::vector<FramePoint> points;
    for (const auto& [dc, dr] : {std::pair{-0.5, 0.0}, {0.5, 0.0}, {0.0, -0.5}, {0.0, 0.5}})
        points.push_back(applyTransform(source.gt, pixel.x + dc, pixel.y + dr));
    if (frame.srs) transformPoints(frame.fromRaster.get(), points);
    auto distance = [](FramePoint a, FramePoint b) { return std::hypot(a.x - b.x, a.y - b.y); };
    return {distance(points[0], points[1]), distance(points[2], points[3])};
}

// Where the window's centre and size come from: the bounds, a latitude and
// longitude, or the raster's own centre.
std::string placeWindow(const HeightSource& source, const WindowRequest& request, Framing& f) {
    // The bounds are looked at first and return before the centre and the width are read, so they
    // win over both. The facing is set ahead of everything, since the sizes and the fitting depend
    // on it.
    MapWindow& w = f.window;
    std::tie(w.facingCos, w.facingSin) = facingCosSin(request.facing);
    // True when the facing is more than 30 degrees away from north and south. The map's width then
    // runs north to south, so the bounds' two lengths change places below.
    const bool turned = std::fabs(w.facingSin) > 0.5;
    if (request.bounds) {
        const auto& b = *request.bounds;
        // A picture's bounds count rows down from its top.
        const double sign = source.picture ? -1.0 : 1.0;
        const FramePoint centre{(b[0] + b[2]) / 2, sign * (b[1] + b[3]) / 2};
        // The middles of the west, east and two horizontal sides. The bounds' size is measured
        // between opposite middles, so it is their ground size through the centre, and the order
        // in which opposite bounds are given does not matter.
        std::vector<FramePoint> edges{
            {b[0], centre.y}, {b[2], centre.y}, {centre.x, sign * b[1]}, {centre.x, sign * b[3]}};
        if (source.srs) {
            Srs boundsSrs(request.boundsSrs.empty() ? OSRClone(source.srs.get())
                                                    : OSRNewSpatialReference(nullptr));
            if (!request.boundsSrs.empty() &&
                OSRSetFromUserInput(boundsSrs.get(), request.boundsSrs.c_str()) != OGRERR_NONE)
                return "GDAL cannot read the coordinate system " + request.boundsSrs;
            // Bounds are read x first, so in latitude and longitude systems they start with the
            // longitude, whatever order the system itself defines.
            OSRSetAxisMappingStrategy(boundsSrs.get(), OAMS_TRADITIONAL_GIS_ORDER);
            double latitude = 0;
            double longitude = 0;
            if (!toLatLon(boundsSrs.get(), centre, latitude, longitude))
                return "the centre of the bounds has no latitude and longitude";
            if (const std::string why = makeFrame(source, latitude, longitude, f.frame);
                !why.empty())
                return why;
            // The frame's origin is now the centre of the bounds, so w.centre is not set on this
            // path; just the edges have to be brought into the frame to be measured.
            const Transform toFrame = transformBetween(boundsSrs.get(), f.frame.srs.get());
            if (!toFrame) return gdalReason("GDAL cannot project the bounds");
            transformPoints(toFrame.get(), edges);
        } else if (!request.boundsSrs.empty()) {
            return "it has no coordinate system, so --bounds-srs cannot place the bounds in it";
        } else {
            w.centre = centre;
        }
        auto distance = [](FramePoint a, FramePoint c) { return std::hypot(a.x - c.x, a.y - c.y); };
        const double eastWest = distance(edges[0], edges[1]);
        const double northSouth = distance(edges[2], edges[3]);
        w.across = turned ? northSouth : eastWest;
        w.depth = turned ? eastWest : northSouth;
        if (!(w.across > 0) || !(w.depth > 0)) return "the bounds have no ground between them";
        // Sizes in degrees mislead: 3 degrees of longitude by 2 of latitude at 60 north is about
        // 167 by 223 km, a ratio of 0.75, and is warned about. Up to one percent off 3 : 2 passes
        // silently.
        const double aspect = w.across / w.depth;
        if (std::fabs(aspect / 1.5 - 1.0) > 0.01)
            f.warnings.push_back("the bounds' ground is " + number(aspect) +
                                 " : 1, not 3 : 2; the map stretches it");
        return "";
    }
    if (request.centre) {
        if (!source.srs)
            return "it has no coordinate system, so --center cannot find a latitude and longitude "
                   "in it; give "
                   "--bounds in its own coordinates";
        if (const std::string why =
                makeFrame(source, (*request.centre)[0], (*request.centre)[1], f.frame);
            !why.empty())
            return why;
    } else if (source.srs) {
        // With no place asked for, the frame is centred on the middle of the raster, found by its
        // columns and rows and then turned into latitude and longitude.
        double latitude = 0;
        double longitude = 0;
        if (!toLatLon(source.srs.get(),
                      applyTransform(source.gt, source.width / 2.0, source.height / 2.0), latitude,
                      longitude))
            return "its centre has no latitude and longitude";
        if (const std::string why = makeFrame(source, latitude, longitude, f.frame); !why.empty())
            return why;
    } else {
        w.centre = applyTransform(source.gt, source.width / 2.0, source.height / 2.0);
    }
    if (request.widthKm) {
        if (source.picture)
            return "it has no georeferencing, so --width-km has no ground to measure";
        // A width of 30 km gives a window of 30000 by 20000. Without a coordinate system the
        // raster's units are taken as metres. Whether the window fits is not asked here;
        // settleWindow measures the share outside.
        w.across = *request.widthKm * 1000.0;
        w.depth = w.across * 2.0 / 3.0;
        return "";
    }
    // A placeholder that carries the 3 : 2 ratio into largestDepth, which then finds the real
    // size.
    w.across = 1.5;
    w.depth = 1.0;
    const FramePoint centrePixel = framePixels(source, f.frame, {w.centre}).front();
    // The search for a size needs a centre inside the raster, since otherwise no window around it
    // could fit, however small.
    if (!inside(source, centrePixel)) return "the window's centre lies outside the raster";
    const auto [across, down] = sampleSize(source, f.frame, centrePixel);
    w.depth = largestDepth(source, f.frame, w, std::max(across, down));
    w.across = 1.5 * w.depth;
    if (!(w.depth > 0)) return "no window of 3 : 2 fits into it around its centre";
    return "";
}

}  // namespace

// The geotransform of a width by height grid over the window, matching at(col / width, row /
// height). A window of 1500 by 1000 around 0, 0 with 150 by 100 cells gives {-750, 10, 0, 500, 0,
// -10} facing 0 and {500, 0, -10, 750, -10, 0} facing 90.
std::array<double, 6> MapWindow::transform(int width, int height) const {
    const double cx = across / width;
    const double cy = depth / height;
    // Right is the facing turned a quarter clockwise, down its opposite.
    const FramePoint topLeft = at(0, 0);
    return {topLeft.x, cx * facingCos,  -cy * facingSin,
            topLeft.y, -cx * facingSin, -cy * facingCos};
}

// u runs from 0 at the left to 1 at the right, v from 0 at the back to 1 at the front. Values
// beyond that range are allowed and give points outside the window, which the margins use.
// windowShare is the inverse, so the two must change together.
FramePoint MapWindow::at(double u, double v) const {
    const double right = (u - 0.5) * across;
    const double down = (v - 0.5) * depth;
    return {centre.x + right * facingCos - down * facingSin,
            centre.y - right * facingSin - down * facingCos};
}

std::pair<double, double> facingCosSin(double degrees) {
    // Brings the angle into 0 to 360, negative ones included: -90 becomes 270 and picks {0, -1}.
    // Quarter turns come from the table because cos and sin of a rounded pi would leave tiny
    // remainders where the window's transform should have exact zeros.
    const double turn = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    constexpr std::pair<double, double> Quarters[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    if (std::fmod(turn, 90.0) == 0) return Quarters[static_cast<int>(turn / 90.0) % 4];
    const double radians = turn * 3.14159265358979323846 / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

// Gives one pixel for each point, in the same order, with fractions: 0, 0 is the outer corner of
// the first sample and 0.5, 0.5 its centre. Without a coordinate system the points are already in
// the raster's coordinates and just the last step applies.
std::vector<FramePoint> framePixels(const HeightSource& source, const GroundFrame& frame,
                                    const std::vector<FramePoint>& points) {
    std::vector<FramePoint> raster = points;
    if (frame.srs) {
        for (FramePoint& p : raster)
            if (!(std::hypot(p.x, p.y) <= FrameReach)) p = {NaN, NaN};
        transformPoints(frame.toRaster.get(), raster);
        if (source.geographic) {
            // Longitudes near the window's, in the raster's own range (0 to 360, say).
            const FramePoint middle =
                applyTransform(source.gt, source.width / 2.0, source.height / 2.0);
            // For a raster from 0 to 360 and a window at longitude -10, the reference is 180 + 170
            // = 350, and a point at -12 becomes 348. Measuring from the window keeps its columns
            // continuous across the raster's seam, so they may fall below 0 or beyond the width.
            const double reference = middle.x + std::remainder(frame.longitude - middle.x, 360.0);
            for (FramePoint& p : raster) p.x = reference + std::remainder(p.x - reference, 360.0);
        }
    }
    double inverse[6];
    // The transform's checks keep it invertible.
    if (!GDALInvGeoTransform(const_cast<double*>(source.gt), inverse))
        std::fill(inverse, inverse + 6, NaN);
    for (FramePoint& p : raster) p = applyTransform(inverse, p.x, p.y);
    return raster;
}

namespace {

// Which pole a rectangle holds: 1 north, -1 south, 0 neither.
int poleIn(const Framing& f, const MapWindow& w) {
    // A frame without a place on the Earth has no poles to look for. Elsewhere a pole that cannot
    // be projected is NaN and fails the range test.
    if (!f.frame.located) return 0;
    for (const int pole : {1, -1}) {
        const FramePoint p = latLonToFrame(f.frame, {{90.0 * pole, 0.0}}).front();
        const FramePoint share = windowShare(w, p);
        if (share.x >= 0 && share.x <= 1 && share.y >= 0 && share.y <= 1) return pole;
    }
    return 0;
}

}  // namespace

// The raster's columns and rows under a grid of points over a rectangle
// and its outline, widened by two samples for the averaging at the edges.
std::array<double, 4> pixelBoxUnder(const HeightSource& source, const Framing& f,
                                    const MapWindow& w) {
    // Samples the rectangle at the corners of a MapWidth by MapHeight grid, whatever size the
    // caller's map has. The interior matters because the extreme row can lie inside the rectangle,
    // as it does near a pole.
    const std::array<double, 6> gt = w.transform(MapWidth, MapHeight);
    std::vector<FramePoint> points = windowOutline(w);
    for (int row = 0; row <= MapHeight; ++row)
        for (int col = 0; col <= MapWidth; ++col)
            points.push_back(applyTransform(gt.data(), col, row));
    double box[4] = {
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const FramePoint& p : framePixels(source, f.frame, points)) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
    constexpr double Margin = 2;
    std::array<double, 4> out{};
    out[1] = std::clamp(std::floor(box[1] - Margin), 0.0, 1.0 * source.height);
    out[3] = std::clamp(std::ceil(box[3] + Margin), 0.0, 1.0 * source.height);
    // Around a pole every longitude is under the rectangle, up to the pole.
    const int pole = poleIn(f, w);
    // With rows running south (gt[5] < 0) the north pole is at row 0 and the south pole at the
    // last row; with rows running north it is the other way round. The box is stretched to that
    // end, since the grid's points may miss the pole itself.
    if (pole != 0 && source.geographic) {
        if ((source.gt[5] < 0) == (pole > 0))
            out[1] = 0;
        else
            out[3] = source.height;
        if (source.wrapsAround) {
            // Every longitude from -180 to 180, as the projection gives them.
            const double first =
                std::min((-180 - source.gt[0]) / source.gt[1], (180 - source.gt[0]) / source.gt[1]);
            // A raster from 0 to 360 in steps of 1 degree gives first = -180, so the box runs from
            // column -182 to 182: a whole turn and the margin on both sides.
            out[0] = std::floor(first) - Margin;
            out[2] = out[0] + source.width + 2 * Margin;
            return out;
        }
    }
    // Columns of a raster that goes round the Earth are not clamped, since a box across the seam
    // has to stay in one piece; its width is held to one turn instead. Other rasters are clamped
    // to their extent.
    if (source.wrapsAround) {
        out[0] = std::floor(box[0] - Margin);
        out[2] = std::min(std::ceil(box[2] + Margin), out[0] + source.width);
    } else {
        out[0] = std::clamp(std::floor(box[0] - Margin), 0.0, 1.0 * source.width);
        out[2] = std::clamp(std::ceil(box[2] + Margin), 0.0, 1.0 * source.width);
    }
    return out;
}

namespace {

// The samples a cell of the window's grid holds on average: the area in
// raster pixels between neighbouring cell centres (columns taken the short
// way round a raster that goes round the Earth).
double samplesPerCell(const HeightSource& source, const std::vector<FramePoint>& pixels, int width,
                      int height) {
    double sum = 0;
    long long counted = 0;
    auto at = [&](int c, int r) { return pixels[static_cast<std::size_t>(width * r + c)]; };
    auto step = [&](FramePoint a, FramePoint b) {
        double dx = b.x - a.x;
        // On a raster 360 columns wide, a step of 359 columns across the seam counts as -1.
        if (source.wrapsAround) dx = std::remainder(dx, 1.0 * source.width);
        return FramePoint{dx, b.y - a.y};
    };
    for (int r = 0; r + 1 < height; ++r)
        for (int c = 0; c + 1 < width; ++c) {
            const FramePoint p = at(c, r);
            if (!inside(source, p)) continue;
            const FramePoint a = step(p, at(c + 1, r));
            const FramePoint b = step(p, at(c, r + 1));
            // The cross product of the steps to the right and down, which holds for turned and
            // skewed cells: steps of (2, 0) and (0, 3) make 6 samples. Cells with a neighbour that
            // cannot be projected are left out, and with none left the result is NaN.
            const double area = std::fabs(a.x * b.y - a.y * b.x);
            if (!std::isfinite(area)) continue;
            sum += area;
            ++counted;
        }
    return counted ? sum / static_cast<double>(counted) : NaN;
}

}  // namespace

namespace {

// What follows from the window's place: its cells in the raster, the share
// outside it, the pole it holds, the samples' size, the map as the window.
void settleWindow(const HeightSource& source, Framing& f, int mapWidth, int mapHeight) {
    const MapWindow& w = f.window;
    // Sets the map back to the bare window, so shrinkIntoMap has to apply its margins after this
    // call.
    f.map = w;
    f.inSamples = source.picture;
    const std::array<double, 6> gt = w.transform(mapWidth, mapHeight);
    std::vector<FramePoint> centres;
    // Row by row from the back left, the order in which samplesPerCell looks up its neighbours.
    for (int row = 0; row < mapHeight; ++row)
        for (int col = 0; col < mapWidth; ++col)
            centres.push_back(applyTransform(gt.data(), col + 0.5, row + 0.5));
    f.cellPixels = framePixels(source, f.frame, centres);
    const auto outsideCount =
        std::count_if(f.cellPixels.begin(), f.cellPixels.end(),
                      [&](const FramePoint& p) { return !inside(source, p); });
    f.outsideShare = static_cast<double>(outsideCount) / static_cast<double>(f.cellPixels.size());
    if (outsideCount == static_cast<long>(f.cellPixels.size())) {
        f.error = "the window lies wholly outside the raster";
        return;
    }
    f.pole = poleIn(f, w);
    const FramePoint centrePixel = framePixels(source, f.frame, {w.centre}).front();
    std::tie(f.sampleAcross, f.sampleDown) = sampleSize(source, f.frame, centrePixel);
    // Where a sample's size at the centre says little of the window (at a
    // pole a sample has no width; near it, next to none), the samples the
    // window holds on average tell it.
    const double perCell = samplesPerCell(source, f.cellPixels, mapWidth, mapHeight);
    // A cell's ground area divided by its samples is one sample's area, and the root is its side:
    // cells of 100 by 100 m holding 4 samples give 50 m.
    const double meanSample = std::sqrt(w.across / mapWidth * (w.depth / mapHeight) / perCell);
    const double centreArea = f.sampleAcross * f.sampleDown;
    // The centre's own measure stays unless it is unusable or its area is more than four times
    // off, either way. A 30 by 10 m sample against a mean of 50 by 50 is about 8 times smaller, so
    // the mean replaces it.
    if (std::isfinite(meanSample) && meanSample > 0 &&
        (!(centreArea > 0) || !std::isfinite(centreArea) ||
         std::fabs(std::log(centreArea / (meanSample * meanSample))) > std::log(4.0))) {
        f.sampleAcross = meanSample;
        f.sampleDown = meanSample;
    }
    const std::array<double, 4> box = pixelBoxUnder(source, f, f.map);
    std::copy(box.begin(), box.end(), f.pixelBox);
}

}  // namespace

// Failures of either step come back in the Framing's error; the other fields may be incomplete
// then, so callers must look at it first.
Framing frameWindow(const HeightSource& source, const WindowRequest& request, int mapWidth,
                    int mapHeight) {
    Framing f;
    if (std::string why = placeWindow(source, request, f); !why.empty()) {
        f.error = std::move(why);
        return f;
    }
    settleWindow(source, f, mapWidth, mapHeight);
    return f;
}

// Turns the framed window into the whole map and makes the window smaller inside it, so the map
// covers the same ground as before. Margins are shares of the smaller window's size, not of the
// map's.
void shrinkIntoMap(const HeightSource& source, Framing& f, const Margins& wanted, int mapWidth,
                   int mapHeight) {
    // Evened out: the shorter way's margins grow on both sides alike.
    Margins margins = wanted;
    const double across = margins.left + margins.right;
    const double down = margins.back + margins.front;
    if (across > down) {
        margins.back += (across - down) / 2;
        margins.front += (across - down) / 2;
    } else {
        margins.left += (down - across) / 2;
        margins.right += (down - across) / 2;
    }
    // After the evening out both ways have the same sum, so one factor serves both and the map
    // keeps its shape. A left margin of 0.2 alone adds 0.1 at the back and the front, and k is
    // 1.2.
    const double k = 1 + std::max(across, down);
    if (!(k > 1)) return;
    MapWindow& w = f.window;
    const MapWindow whole = w;
    w.across = whole.across / k;
    w.depth = whole.depth / k;
    // The map's centre, at the whole's, lies this far into the window.
    const double u = (1 + margins.right - margins.left) / 2;
    const double v = (1 + margins.front - margins.back) / 2;
    const FramePoint off = w.at(u, v);
    w.centre = {whole.centre.x - (off.x - w.centre.x), whole.centre.y - (off.y - w.centre.y)};
    // The frame stays centred on the window.
    double latitude = 0;
    double longitude = 0;
    // Distances are true from the frame's origin, so the frame follows the window and the centre
    // becomes 0, 0. The facing then counts from north at the new centre. If no new frame can be
    // made, the old one stays with the shifted centre.
    if (f.frame.located && toLatLon(f.frame.srs.get(), w.centre, latitude, longitude)) {
        GroundFrame moved;
        if (makeFrame(source, latitude, longitude, moved).empty()) {
            f.frame = std::move(moved);
            w.centre = {0, 0};
        }
    }
    settleWindow(source, f, mapWidth, mapHeight);
    if (!f.error.empty()) return;
    f.margins = margins;
    // The map is rebuilt from the window in its possibly new frame. The pixel box must cover the
    // map's margins too, so it replaces the one settleWindow made for the window.
    f.map = w;
    f.map.centre = w.at(u, v);
    f.map.across = w.across * k;
    f.map.depth = w.depth * k;
    const std::array<double, 4> box = pixelBoxUnder(source, f, f.map);
    std::copy(box.begin(), box.end(), f.pixelBox);
}

// How far the raster reaches beyond each side, as a share of the window's size from 0 to limit.
// Each side is probed alone, along a line as long as the window's side, so the corners between two
// margins are not looked at. It is the raster's extent that counts, not whether its samples hold
// data.
Margins dataAround(const HeightSource& source, const Framing& f, double limit) {
    constexpr int Points = 17;
    const MapWindow& w = f.window;
    // Side k's line of points at t shares beyond the window.
    auto line = [&](int side, double t) {
        std::vector<FramePoint> points;
        for (int i = 0; i < Points; ++i) {
            const double s = static_cast<double>(i) / (Points - 1);
            const std::pair<double, double> uv[4] = {{-t, s}, {1 + t, s}, {s, -t}, {s, 1 + t}};
            points.push_back(w.at(uv[side].first, uv[side].second));
        }
        return points;
    };
    auto holds = [&](int side, double t) {
        for (const FramePoint& p : framePixels(source, f.frame, line(side, t)))
            if (!inside(source, p)) return false;
        return true;
    };
    // In the order left, right, back, front, as line's table and the returned Margins have it. A
    // side that holds at the limit needs no search; otherwise 24 halvings narrow it down, ending
    // near 0 when the raster stops at the window.
    double reach[4];
    for (int side = 0; side < 4; ++side) {
        if (holds(side, limit)) {
            reach[side] = limit;
            continue;
        }
        double low = 0;
        double high = limit;
        for (int i = 0; i < 24; ++i) {
            const double mid = (low + high) / 2;
            (holds(side, mid) ? low : high) = mid;
        }
        reach[side] = low;
    }
    return {reach[0], reach[1], reach[2], reach[3]};
}

// Grows the map around a window that stays where it is, unlike shrinkIntoMap, so what settleWindow
// measured for the window remains valid. Wanted margins are first cut to what the data has.
void extendMap(const HeightSource& source, Framing& f, const Margins& wanted,
               const Margins& available) {
    Margins m{std::min(wanted.left, available.left), std::min(wanted.right, available.right),
              std::min(wanted.back, available.back), std::min(wanted.front, available.front)};
    // The shorter way grows to the longer: first where the data has room,
    // then evenly past it.
    auto even = [](double& a, double& b, double spareA, double spareB, double grow) {
        // To grow by 0.4 with 0.1 to spare at a and 0.5 at b, a takes 0.1 and b 0.2, then b takes
        // the remaining 0.1. With just 0.2 to spare at b, the last 0.1 is split and both sides go
        // 0.05 past the data.
        double intoA = std::min(spareA, grow / 2);
        double intoB = std::min(spareB, grow / 2);
        double rest = grow - intoA - intoB;
        const double moreA = std::min(spareA - intoA, rest);
        intoA += moreA;
        rest -= moreA;
        const double moreB = std::min(spareB - intoB, rest);
        intoB += moreB;
        rest -= moreB;
        a += intoA + rest / 2;
        b += intoB + rest / 2;
    };
    const double across = 1 + m.left + m.right;
    const double down = 1 + m.back + m.front;
    if (across > down)
        even(m.back, m.front, available.back - m.back, available.front - m.front, across - down);
    else if (down > across)
        even(m.left, m.right, available.left - m.left, available.right - m.right, down - across);
    f.margins = m;
    const double k = 1 + m.left + m.right;
    f.map = f.window;
    f.map.centre = f.window.at((1 + m.right - m.left) / 2, (1 + m.front - m.back) / 2);
    f.map.across = f.window.across * k;
    f.map.depth = f.window.depth * (1 + m.back + m.front);
    const std::array<double, 4> box = pixelBoxUnder(source, f, f.map);
    std::copy(box.begin(), box.end(), f.pixelBox);
}

// One flag for each cell of the whole map, margins included, row by row from the back left. The
// grid's size is free and need not match the one the window was framed with.
std::vector<bool> cellsOutside(const HeightSource& source, const Framing& f, int width,
                               int height) {
    const std::array<double, 6> gt = f.map.transform(width, height);
    std::vector<FramePoint> centres;
    centres.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            centres.push_back(applyTransform(gt.data(), col + 0.5, row + 0.5));
    std::vector<bool> outside;
    outside.reserve(centres.size());
    for (const FramePoint& p : framePixels(source, f.frame, centres))
        outside.push_back(!inside(source, p));
    return outside;
}

// The window's left, right, back and front edges as shares of the map. Margins of 0.25 on the left
// and right make the map 1.5 windows wide, so the window lies from 1/6 to 5/6; without margins it
// is 0 to 1.
WindowOnMap windowOnMap(const Framing& f) {
    const Margins& m = f.margins;
    const double k = 1 + m.left + m.right;
    const double d = 1 + m.back + m.front;
    return {m.left / k, (1 + m.left) / k, m.back / d, (1 + m.back) / d};
}

std::vector<FramePoint> latLonToFrame(const GroundFrame& frame,
                                      const std::vector<std::array<double, 2>>& latLons) {
    std::vector<FramePoint> points;
    // The pairs come with latitude first, while the points need the longitude as x.
    for (const auto& [latitude, longitude] : latLons) points.push_back({longitude, latitude});
    const Srs geographic = latLonOf(frame.srs.get());
    const Transform ct =
        geographic ? transformBetween(geographic.get(), frame.srs.get()) : Transform();
    // Keeps the promise of one point for each pair even when no transform can be made; each is
    // then NaN, which range tests reject.
    if (!ct) {
        for (FramePoint& p : points) p = {NaN, NaN};
        return points;
    }
    transformPoints(ct.get(), points);
    return points;
}

// Undoes MapWindow::at: the offset from the centre is turned back by the facing and divided by the
// window's size. Points outside give shares below 0 or above 1, and NaN stays NaN.
FramePoint windowShare(const MapWindow& w, FramePoint p) {
    const double dx = p.x - w.centre.x;
    const double dy = p.y - w.centre.y;
    const double right = dx * w.facingCos - dy * w.facingSin;
    const double down = -dx * w.facingSin - dy * w.facingCos;
    return {right / w.across + 0.5, down / w.depth + 0.5};
}

// Prefers the short form with authority and code, such as EPSG:4326, then the system's own name.
// Without a system the result is empty.
std::string srsName(OGRSpatialReferenceH srs) {
    if (!srs) return "";
    const char* authority = OSRGetAuthorityName(srs, nullptr);
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    if (authority && code) return std::string(authority) + ":" + code;
    const char* name = OSRGetName(srs);
    return name ? name : "its coordinate system";
}
