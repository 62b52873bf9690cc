/*
 * Draws a picture of the ground around a window and writes it as a PNG or JPEG. The work runs in
 * one line: the area is chosen, heights are read and warped onto a grid of one cell per pixel, a
 * hillshade is made from them, water is marked, and then the ground is painted and the outlines
 * laid over it. The heights, the shade, the water flags and each colour plane share one row by row
 * index, so their sizes must agree. Steps that fail leave a message in an error string, which is
 * tested before their result is used.
 */
#include "tools/elevation/preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gdal_utils.h>

#include "tools/elevation/map_heights.h"
#include "tools/elevation/sample_grid.h"
#include "tools/elevation/sea.h"

namespace {

constexpr std::uint8_t WindowColor[3] = {255, 48, 32};
constexpr std::uint8_t FootprintColor[3] = {0, 230, 255};
constexpr std::uint8_t MapColor[3] = {255, 255, 255};
constexpr std::uint8_t ArrowColor[3] = {255, 224, 0};
// Painted where the height is NaN; such pixels get neither tint nor shade.
constexpr std::uint8_t NoHeight[3] = {40, 48, 64};

// Tints by height in metres, between the rows.
struct Tint {
    double height;
    double rgb[3];
};
// Heights must ascend, since tintOf searches upwards and divides by the gap between neighbouring
// rows. The stretch from 0 to 5000 also serves as a plain colour scale for sources not measured in
// metres on the Earth.
constexpr Tint Land[] = {
    {-500, {40, 100, 60}},   {0, {70, 140, 70}},     {300, {130, 170, 90}},
    {1000, {205, 195, 125}}, {2000, {170, 130, 90}}, {3500, {150, 140, 140}},
    {5000, {245, 245, 245}},
};
// Heights here are relative to the sea level, so the last row, 0, is the shallowest tint.
constexpr Tint Sea[] = {{-6000, {20, 45, 110}}, {-1000, {50, 100, 175}}, {0, {120, 170, 225}}};

// Blends linearly between the two rows around h. A height of 650 in Land stops at the row for 300,
// t is (650 - 300) / 700 = 0.5, and red becomes 130 + 0.5 * 75 = 167.5. The table needs at least
// two rows.
template <std::size_t N>
void tintOf(const Tint (&rows)[N], double h, double* rgb) {
    // Heights beyond the table take its end colours, and t below stays within 0 to 1.
    h = std::clamp(h, rows[0].height, rows[N - 1].height);
    // The bound i + 2 < N leaves i at most at the last row but one, so rows[i + 1] always exists.
    std::size_t i = 0;
    while (i + 2 < N && h > rows[i + 1].height) ++i;
    const double t = (h - rows[i].height) / (rows[i + 1].height - rows[i].height);
    for (int k = 0; k < 3; ++k) rgb[k] = rows[i].rgb[k] + t * (rows[i + 1].rgb[k] - rows[i].rgb[k]);
}

struct Canvas {
    int width = 0;
    int height = 0;
    // This layout lets the buffer go to GDAL band after band without reordering.
    std::vector<std::uint8_t> rgb;  // planes: all red, all green, all blue
    void set(int x, int y, const std::uint8_t* color) {
        // Clipping happens here, pixel by pixel, so dots and lines may run over the border freely.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const std::size_t plane =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x);
        for (std::size_t k = 0; k < 3; ++k) rgb[k * plane + at] = color[k];
    }
    // A square of 2 * radius + 1 pixels a side: radius 0 is one pixel, radius 1 is 3 x 3.
    void dot(int x, int y, const std::uint8_t* color, int radius) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) set(x + dx, y + dy, color);
    }
    void line(FramePoint a, FramePoint b, const std::uint8_t* color, int radius = 1) {
        // One sum tests all four coordinates, as a NaN or an infinity in any of them makes it not
        // finite. It must come before the conversions to int below, which are undefined for such
        // values.
        if (!std::isfinite(a.x + a.y + b.x + b.y)) return;
        const double span = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
        // Lines far off the canvas are not drawn dot by dot.
        if (span > 16.0 * (width + height)) return;
        // One step per pixel along the longer direction leaves no gaps. Two equal points give 0
        // steps and a single dot, which is why t guards against dividing by zero.
        const int steps = static_cast<int>(std::ceil(span));
        for (int i = 0; i <= steps; ++i) {
            const double t = steps ? static_cast<double>(i) / steps : 0;
            // Floor, not a bare cast: -0.5 has to become -1 and be clipped, where a cast would
            // pull it to 0 and draw it on the border.
            dot(static_cast<int>(std::floor(a.x + (b.x - a.x) * t)),
                static_cast<int>(std::floor(a.y + (b.y - a.y) * t)), color, radius);
        }
    }
    void polyline(const std::vector<FramePoint>& points, const std::uint8_t* color, bool closed,
                  int radius = 1) {
        for (std::size_t i = 1; i < points.size(); ++i)
            line(points[i - 1], points[i], color, radius);
        // Two points already have their line, so only three or more are closed.
        if (closed && points.size() > 2) line(points.back(), points.front(), color, radius);
    }
};

// The ground the preview covers, north up: twice the window's width around
// it, 3 : 2 (the map and the footprint may reach past it).
MapWindow previewArea(const Framing& framing) {
    const MapWindow& w = framing.window;
    // The smallest and largest coordinates of the window's outline, so a turned window is measured
    // by its upright bounding box.
    double lo[2] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[2] = {-lo[0], -lo[1]};
    for (const FramePoint& p : windowOutline(w)) {
        lo[0] = std::min(lo[0], p.x);
        hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y);
        hi[1] = std::max(hi[1], p.y);
    }
    MapWindow area;
    area.centre = w.centre;
    // Both directions get at least twice the box. For a box of 30 by 30, across is max(60, 90) =
    // 90 and depth is 60; the factor 3 is twice the height times the aspect of 1.5.
    area.across = std::max(2 * (hi[0] - lo[0]), 3 * (hi[1] - lo[1]));
    area.depth = area.across / 1.5;
    return area;
}

struct Ground {
    CellHeights cells;  // NaN where no sample reaches
    // The hillshade, one byte per cell in the order of the heights, from 0 for dark to 255 for
    // bright.
    std::vector<std::uint8_t> light;
};

// The heights under the preview's pixels and their hillshade.
Ground groundOf(const HeightSource& source, const Framing& framing, const MapWindow& area,
                int width, int height, std::string& error) {
    // Ground units per pixel. Divided by the size of a sample, it gives the source samples that
    // one pixel spans in each direction.
    const double pixel = area.across / width;
    const std::array<double, 4> box = pixelBoxUnder(source, framing, area);
    const double perPixelAcross = pixel / framing.sampleAcross;
    const double perPixelDown = pixel / framing.sampleDown;
    const SampleGrid grid =
        readSamples(source, box.data(), perPixelAcross, perPixelDown, 2 * MaxPreviewSide, false);
    if (!grid.error.empty()) {
        error = grid.error;
        return {};
    }
    // The last argument is true where a pixel is smaller than a sample in at least one direction.
    CellHeights cells = warpCells(grid, framing.frame, area, width, height,
                                  std::min(perPixelAcross, perPixelDown) < 1);
    if (!cells.error.empty()) {
        error = cells.error;
        return {};
    }
    Ground out;
    out.cells = std::move(cells);
    // The hillshade on a copy in ground units; gentle ground is shaded
    // steeper, so that the preview shows its form.
    double lowest = std::numeric_limits<double>::infinity();
    // With no height at all the range stays reversed, and relief below falls back to 1, as it does
    // for level ground; otherwise zFactor would divide by zero.
    double highest = -lowest;
    for (const double h : out.cells.heights)
        if (!std::isnan(h)) {
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    const double relief = highest > lowest ? highest - lowest : 1.0;
    // An area 20000 across with a relief of 100 gives 20000 / 100 / 20 = 10. Relief of a twentieth
    // of the width or more keeps its true steepness, and the cap of 100 holds back nearly flat
    // ground.
    const double zFactor = std::clamp(area.across / relief / 20.0, 1.0, 100.0);
    const Dataset copy(
        GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Float64, nullptr));
    if (!copy) {
        error = gdalReason("not enough memory for the preview");
        return {};
    }
    // Square pixels with a negative step down the rows, so that row 0 is the north. The origin can
    // be 0, as slopes depend only on the pixel size.
    double gt[6] = {0, pixel, 0, 0, 0, -pixel};
    GDALSetGeoTransform(copy.get(), gt);
    GDALRasterBandH band = GDALGetRasterBand(copy.get(), 1);
    // Marks the gaps as no data, so that the hillshade does not take them for heights.
    GDALSetRasterNoDataValue(band, std::numeric_limits<double>::quiet_NaN());
    if (GDALRasterIO(band, GF_Write, 0, 0, width, height, out.cells.heights.data(), width, height,
                     GDT_Float64, 0, 0) != CE_None) {
        error = gdalReason("not enough memory for the preview");
        return {};
    }
    // Without -compute_edges the hillshade would leave a border one pixel wide without values.
    const Arguments shade{"-of", "MEM", "-compute_edges", "-z", std::to_string(zFactor)};
    GDALDEMProcessingOptions* options = GDALDEMProcessingOptionsNew(shade.list, nullptr);
    int usageError = 0;
    const Dataset shaded(
        GDALDEMProcessing("", copy.get(), "hillshade", nullptr, options, &usageError));
    // The options are needed until the processing has returned, and are freed before any of the
    // exits below.
    GDALDEMProcessingOptionsFree(options);
    // This sizes the buffer that GDALRasterIO fills next; it must hold width * height bytes.
    out.light.assign(out.cells.heights.size(), 180);
    if (!shaded || GDALRasterIO(GDALGetRasterBand(shaded.get(), 1), GF_Read, 0, 0, width, height,
                                out.light.data(), width, height, GDT_Byte, 0, 0) != CE_None) {
        error = gdalReason("GDAL cannot shade it");
        return {};
    }
    return out;
}

// The ground's colours: by height in metres on the Earth, otherwise (a
// picture, another body) by the share of the preview's own range.
void paintGround(Canvas& canvas, const Ground& ground, const std::vector<bool>& water,
                 const HeightSource& source, std::optional<double> seaLevel) {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (const double h : ground.cells.heights)
        if (!std::isnan(h)) {
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    // Only then do the rows of Land mean real heights; other values are stretched over 0 to 5000
    // instead.
    const bool metres = source.earth && !source.picture;
    const double span = highest > lowest ? highest - lowest : 1.0;
    const std::size_t plane = ground.cells.heights.size();
    for (std::size_t i = 0; i < plane; ++i) {
        const double h = ground.cells.heights[i];
        if (std::isnan(h)) {
            for (std::size_t k = 0; k < 3; ++k) canvas.rgb[k * plane + i] = NoHeight[k];
            continue;
        }
        double rgb[3];
        const bool sea = water[i];
        if (sea)
            tintOf(Sea, std::min(0.0, h - seaLevel.value_or(h)), rgb);  // a lake above it: shallow
        else
            tintOf(Land, metres ? h - seaLevel.value_or(0.0) : 5000 * (h - lowest) / span, rgb);
        // Sea lies flat: only a little of the shade.
        const double light = ground.light[i] / 255.0;
        // Land runs from 0.35 to 1.2 times its tint and water from 0.85 to 1.05. Factors above 1
        // can pass 255, so the product is clamped before the cast.
        const double shade = sea ? 0.85 + 0.2 * light : 0.35 + 0.85 * light;
        for (std::size_t k = 0; k < 3; ++k)
            canvas.rgb[k * plane + i] =
                static_cast<std::uint8_t>(std::clamp(rgb[k] * shade, 0.0, 255.0));
    }
}

// A rectangle's edge in order, corners included.
std::vector<FramePoint> edgeOf(const MapWindow& w) {
    constexpr int Steps = 64;
    std::vector<FramePoint> edge;
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i < Steps; ++i) {
            const double t = static_cast<double>(i) / Steps;
            // Each side starts at its own corner and stops one step short of the next, where the
            // following side begins. No point is repeated, and the caller closes the ring.
            const std::pair<double, double> uv[4] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
            edge.push_back(w.at(uv[side].first, uv[side].second));
        }
    return edge;
}

// Later strokes cover earlier ones: the map first, then the footprint, the window and the arrow.
void drawOutlines(Canvas& canvas, const Framing& framing, const MapWindow& area,
                  const std::vector<FramePoint>& footprint) {
    const double pixel = area.across / canvas.width;
    auto toCanvas = [&](std::vector<FramePoint> points) {
        // Moves the origin to the area's north west corner and flips y, which grows northwards in
        // the frame but downwards on the canvas.
        for (FramePoint& p : points)
            p = {(p.x - (area.centre.x - area.across / 2)) / pixel,
                 ((area.centre.y + area.depth / 2) - p.y) / pixel};
        return points;
    };
    canvas.polyline(toCanvas(edgeOf(framing.map)), MapColor, true, 0);
    // The footprint in stretches between the rays that meet no ground.
    std::vector<FramePoint> stretch;
    const std::vector<FramePoint> onCanvas = toCanvas(footprint);
    // The ring is closed only if every ray meets the ground; otherwise a closing line would cross
    // the part where the picture shows sky.
    const bool whole = std::all_of(onCanvas.begin(), onCanvas.end(),
                                   [](const FramePoint& p) { return std::isfinite(p.x); });
    for (const FramePoint& p : onCanvas) {
        if (std::isfinite(p.x)) {
            stretch.push_back(p);
            continue;
        }
        canvas.polyline(stretch, FootprintColor, false);
        stretch.clear();
    }
    canvas.polyline(stretch, FootprintColor, whole);
    canvas.polyline(toCanvas(edgeOf(framing.window)), WindowColor, true);
    const MapWindow& w = framing.window;
    // The shaft runs from the centre to 0.2 of the depth, and both barbs end at its tip. The
    // shares are the window's own, so the arrow turns with it.
    const std::vector<FramePoint> arrow =
        toCanvas({w.at(0.5, 0.5), w.at(0.5, 0.2), w.at(0.4, 0.3), w.at(0.6, 0.3)});
    canvas.line(arrow[0], arrow[1], ArrowColor);
    canvas.line(arrow[2], arrow[1], ArrowColor);
    canvas.line(arrow[3], arrow[1], ArrowColor);
}

// Per pixel whether the scene paints it as water: on the map as the map's
// cells are, around it by the same rule on the preview's own grid.
std::vector<bool> waterOf(const HeightSource& source, const Framing& framing, const MapWindow& area,
                          const Ground& ground, int width, int height, const PreviewWater& water) {
    std::vector<bool> out(ground.cells.heights.size(), false);
    // Without a sea level the map's cells are not consulted either.
    if (!water.seaLevel) return out;
    const double pixel = area.across / width;
    // Samples in the area of one pixel: a pixel of 100 over samples of 25 by 50 holds 4 * 2 = 8.
    const double samplesPerPixel = pixel / framing.sampleAcross * (pixel / framing.sampleDown);
    const std::vector<bool> sea =
        findSea(source, framing, ground.cells, width, height, *water.seaLevel);
    // The sea has to be found first, as the search for lakes takes it as input.
    const std::vector<bool> lakes =
        findLakes(source, framing, ground.cells, width, height, samplesPerPixel, sea).water;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x);
            out[i] = sea[i] || lakes[i];
            if (!water.map) continue;
            // The pixel's centre, hence the halves; this is the inverse of the mapping in
            // drawOutlines.
            const FramePoint p{area.centre.x - area.across / 2 + (x + 0.5) * pixel,
                               area.centre.y + area.depth / 2 - (y + 0.5) * pixel};
            const FramePoint share = windowShare(framing.map, p);
            // Written as a negated test so that a NaN share also counts as outside. The upper ends
            // are open, since a share of 1 would fall past the last cell.
            if (!(share.x >= 0 && share.x < 1 && share.y >= 0 && share.y < 1)) continue;
            const int column =
                std::min(static_cast<int>(share.x * water.mapWidth), water.mapWidth - 1);
            const int row =
                std::min(static_cast<int>(share.y * water.mapHeight), water.mapHeight - 1);
            // Replaces the preview's own finding in both directions: a cell that is dry on the map
            // is dry here, even where the coarser search saw water. The map must hold mapWidth *
            // mapHeight cells.
            out[i] = (*water.map)[static_cast<std::size_t>(row) *
                                      static_cast<std::size_t>(water.mapWidth) +
                                  static_cast<std::size_t>(column)];
        }
    return out;
}

// GDAL's message with the file as the user named it.
std::string named(std::string text, const std::string& path, const std::string& name) {
    // The search resumes after the inserted name. If the name contains the path, as out/a.png
    // contains a.png, starting over would replace it without end. An empty path is found
    // everywhere, so it ends the loop at once.
    for (std::size_t at = text.find(path); !path.empty() && at != std::string::npos;
         at = text.find(path, at + name.size()))
        text.replace(at, path.size(), name);
    return text;
}

}  // namespace

std::string previewFormat(const std::string& name) {
    // Looks for separators along with the dot, so a dot in a folder's name is not taken for an
    // ending: a.b/view has none, while view.PNG gives PNG.
    const std::size_t dot = name.find_last_of("./\\");
    if (dot == std::string::npos || name[dot] != '.') return "";
    std::string ending = name.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes beyond ASCII can be.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending == "png") return "PNG";
    if (ending == "jpg" || ending == "jpeg") return "JPEG";
    return "";
}

// An empty error in the result means that the picture was written. Width and height are set before
// the ground is read, so they can be filled in even when there is an error.
Preview writePreview(const std::string& path, const std::string& name, const HeightSource& source,
                     const Framing& framing, const std::vector<FramePoint>& footprint,
                     const PreviewWater& water) {
    Preview preview;
    // Checked before any heights are read, so a wrong ending costs no work.
    const std::string format = previewFormat(name);
    if (format.empty()) {
        preview.error = "the preview " + name + " is to be a PNG or a JPEG picture (.png, .jpg)";
        return preview;
    }
    const MapWindow area = previewArea(framing);
    preview.width = MaxPreviewSide;
    // 1024 / 1.5 = 682.67, rounded to 683 rows.
    preview.height = static_cast<int>(std::lround(MaxPreviewSide / 1.5));
    const Ground ground =
        groundOf(source, framing, area, preview.width, preview.height, preview.error);
    // On an error the ground is empty, and nothing below may use it.
    if (!preview.error.empty()) return preview;
    const std::size_t pixels = ground.cells.heights.size();
    Canvas canvas{preview.width, preview.height, std::vector<std::uint8_t>(3 * pixels)};
    paintGround(canvas, ground,
                waterOf(source, framing, area, ground, preview.width, preview.height, water),
                source, water.seaLevel);
    drawOutlines(canvas, framing, area, footprint);

    // The picture is built in memory first because GDAL's PNG and JPEG drivers write only by
    // copying a finished dataset. A null band list means bands 1 to 3, and spacings of 0 mean
    // tightly packed planes, as the canvas keeps them.
    const Dataset picture(GDALCreate(GDALGetDriverByName("MEM"), "", preview.width, preview.height,
                                     3, GDT_Byte, nullptr));
    if (!picture || GDALDatasetRasterIO(picture.get(), GF_Write, 0, 0, preview.width,
                                        preview.height, canvas.rgb.data(), preview.width,
                                        preview.height, GDT_Byte, 3, nullptr, 0, 0, 0) != CE_None) {
        preview.error = gdalReason("not enough memory for the preview");
        return preview;
    }
    // QUALITY is an option of the JPEG driver, so PNG gets an empty list.
    const Arguments options = format == "JPEG" ? Arguments{"QUALITY=92"} : Arguments{};
    // Clears GDAL's last error, so that no message from an earlier step is left to be taken for
    // the reason the writing failed.
    CPLErrorReset();
    // FALSE asks for a copy that need not be exact, which JPEG with its lossy compression cannot
    // give.
    const Dataset written(GDALCreateCopy(GDALGetDriverByName(format.c_str()), path.c_str(),
                                         picture.get(), FALSE, options.list, nullptr, nullptr));
    if (!written) preview.error = named(gdalReason("cannot write the preview " + name), path, name);
    return preview;
}
