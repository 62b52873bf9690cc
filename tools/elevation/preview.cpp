#include "tools/elevation/preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gdal_utils.h>

#include "tools/elevation/sample_grid.h"

namespace {

constexpr double MetresPerDegree = 111320;
constexpr std::uint8_t Outline[3] = {255, 48, 32};
constexpr std::uint8_t Arrow[3] = {255, 224, 0};
constexpr std::uint8_t NoHeight[3] = {40, 48, 64};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // planes: all red, all green, all blue
    void dot(int x, int y, const std::uint8_t* color) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx;
                const int py = y + dy;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                const std::size_t at =
                    static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(px);
                for (std::size_t k = 0; k < 3; ++k)
                    rgb[k * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
                        at] = color[k];
            }
    }
    void line(FramePoint a, FramePoint b, const std::uint8_t* color) {
        if (!std::isfinite(a.x + a.y + b.x + b.y)) return;
        const int steps = static_cast<int>(
            std::min(4096.0, std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)))));
        for (int i = 0; i <= steps; ++i) {
            const double t = steps ? static_cast<double>(i) / steps : 0;
            dot(static_cast<int>(std::floor(a.x + (b.x - a.x) * t)),
                static_cast<int>(std::floor(a.y + (b.y - a.y) * t)), color);
        }
    }
};

// A sample's ground size on the reduced grid, across and down, in metres
// (in samples for a picture), for the shading's scale and the shape.
std::pair<double, double> groundOfPixel(const HeightSource& source, const double* gt) {
    const double across = std::hypot(gt[1], gt[4]);
    const double down = std::hypot(gt[2], gt[5]);
    if (!source.geographic) return {across, down};
    const double middle = source.gt[3] + source.gt[5] * source.height / 2.0;
    return {across * MetresPerDegree * std::cos(middle * 3.14159265358979323846 / 180.0),
            down * MetresPerDegree};
}

// The whole input reduced to the preview's size and shaded: its heights
// (NaN where it has none) and the hillshade's light. Fills in the size, or
// the error.
struct Shaded {
    std::vector<double> heights;
    std::vector<std::uint8_t> light;
};

Shaded shadeInput(const HeightSource& source, Preview& preview) {
    const double box[4] = {0, 0, 1.0 * source.width, 1.0 * source.height};
    const double perPixel =
        std::max(source.width, source.height) / static_cast<double>(MaxPreviewSide);
    SampleGrid grid = readSamples(source, box, perPixel, perPixel, MaxPreviewSide, false);
    if (!grid.error.empty()) {
        preview.error = grid.error;
        return {};
    }
    double gt[6];
    GDALGetGeoTransform(grid.dataset.get(), gt);
    const int columns = GDALGetRasterXSize(grid.dataset.get());
    const int rows = GDALGetRasterYSize(grid.dataset.get());
    // Square on the ground, the longer side MaxPreviewSide pixels.
    const auto [across, down] = groundOfPixel(source, gt);
    const double groundWidth = columns * across;
    const double groundHeight = rows * down;
    const double pixel = std::max(groundWidth, groundHeight) / MaxPreviewSide;
    preview.width =
        std::clamp(static_cast<int>(std::lround(groundWidth / pixel)), 1, MaxPreviewSide);
    preview.height =
        std::clamp(static_cast<int>(std::lround(groundHeight / pixel)), 1, MaxPreviewSide);

    // The grid in ground units of its own, reshaped, then shaded.
    const double ground[6] = {0, groundWidth / columns, 0, 0, 0, -groundHeight / rows};
    GDALSetGeoTransform(grid.dataset.get(), const_cast<double*>(ground));
    GDALSetSpatialRef(grid.dataset.get(), nullptr);
    const Arguments resize{
        "-of", "MEM",     "-outsize", std::to_string(preview.width), std::to_string(preview.height),
        "-r",  "bilinear"};
    GDALTranslateOptions* resizeOptions = GDALTranslateOptionsNew(resize.list, nullptr);
    int usageError = 0;
    const Dataset shaped(GDALTranslate("", grid.dataset.get(), resizeOptions, &usageError));
    GDALTranslateOptionsFree(resizeOptions);
    if (!shaped) {
        preview.error = gdalReason("GDAL cannot reduce it for the preview");
        return {};
    }
    Shaded out;
    out.heights.resize(static_cast<std::size_t>(preview.width) *
                       static_cast<std::size_t>(preview.height));
    if (GDALRasterIO(GDALGetRasterBand(shaped.get(), 1), GF_Read, 0, 0, preview.width,
                     preview.height, out.heights.data(), preview.width, preview.height, GDT_Float64,
                     0, 0) != CE_None) {
        preview.error = gdalReason("cannot read the reduced copy");
        return {};
    }
    // Gentle ground is shaded steeper, so that the preview shows its form.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (const double h : out.heights)
        if (!std::isnan(h)) {
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    const double relief = highest > lowest ? highest - lowest : 1.0;
    const double zFactor =
        std::clamp(std::max(groundWidth, groundHeight) / relief / 20.0, 1.0, 100.0);
    const Arguments shade{"-of", "MEM", "-compute_edges", "-z", std::to_string(zFactor)};
    GDALDEMProcessingOptions* shadeOptions = GDALDEMProcessingOptionsNew(shade.list, nullptr);
    const Dataset shaded(
        GDALDEMProcessing("", shaped.get(), "hillshade", nullptr, shadeOptions, &usageError));
    GDALDEMProcessingOptionsFree(shadeOptions);
    out.light.resize(out.heights.size());
    if (!shaded || GDALRasterIO(GDALGetRasterBand(shaded.get(), 1), GF_Read, 0, 0, preview.width,
                                preview.height, out.light.data(), preview.width, preview.height,
                                GDT_Byte, 0, 0) != CE_None) {
        preview.error = gdalReason("GDAL cannot shade it");
        return {};
    }
    return out;
}

// The window's outline and, from its middle towards the back, an arrow
// with two barbs.
void drawWindow(Canvas& canvas, const HeightSource& source, const Framing& framing) {
    auto toPreview = [&](std::vector<FramePoint> points) {
        points = framePixels(source, framing.frame, points);
        for (FramePoint& p : points) {
            if (source.wrapsAround) p.x -= std::floor(p.x / source.width) * source.width;
            p = {p.x / source.width * canvas.width, p.y / source.height * canvas.height};
        }
        return points;
    };
    const MapWindow& w = framing.window;
    std::vector<FramePoint> edge;
    constexpr int Steps = 64;
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i < Steps; ++i) {
            const double t = static_cast<double>(i) / Steps;
            const std::pair<double, double> uv[4] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
            edge.push_back(w.at(uv[side].first, uv[side].second));
        }
    edge.push_back(edge.front());
    const std::vector<FramePoint> outline = toPreview(edge);
    for (std::size_t i = 1; i < outline.size(); ++i)
        if (std::fabs(outline[i].x - outline[i - 1].x) < canvas.width / 2.0)
            canvas.line(outline[i - 1], outline[i], Outline);
    const std::vector<FramePoint> arrow =
        toPreview({w.at(0.5, 0.5), w.at(0.5, 0.2), w.at(0.4, 0.3), w.at(0.6, 0.3)});
    canvas.line(arrow[0], arrow[1], Arrow);
    canvas.line(arrow[2], arrow[1], Arrow);
    canvas.line(arrow[3], arrow[1], Arrow);
}

}  // namespace

Preview writePreview(const std::string& path, const HeightSource& source, const Framing& framing) {
    Preview preview;
    const Shaded input = shadeInput(source, preview);
    if (!preview.error.empty()) return preview;
    const std::size_t pixels = input.heights.size();
    Canvas canvas{preview.width, preview.height, std::vector<std::uint8_t>(3 * pixels)};
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            canvas.rgb[k * pixels + i] =
                std::isnan(input.heights[i]) ? NoHeight[k] : input.light[i];
    drawWindow(canvas, source, framing);

    const Dataset picture(GDALCreate(GDALGetDriverByName("MEM"), "", preview.width, preview.height,
                                     3, GDT_Byte, nullptr));
    if (!picture || GDALDatasetRasterIO(picture.get(), GF_Write, 0, 0, preview.width,
                                        preview.height, canvas.rgb.data(), preview.width,
                                        preview.height, GDT_Byte, 3, nullptr, 0, 0, 0) != CE_None) {
        preview.error = gdalReason("not enough memory for the preview");
        return preview;
    }
    const Dataset png(GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), picture.get(), FALSE,
                                     nullptr, nullptr, nullptr));
    if (!png) preview.error = gdalReason("cannot write the preview " + path);
    return preview;
}
