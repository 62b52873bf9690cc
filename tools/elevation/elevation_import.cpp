#include "tools/elevation/elevation_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#ifdef _WIN32
#include <io.h>
#define SCENEGEN_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define SCENEGEN_ISATTY(fd) isatty(fd)
#endif

#include "tools/elevation/elevation_grid.h"

namespace {

constexpr double MapAspect = static_cast<double>(MapWidth) / MapHeight;
constexpr double ProgressSamples = 10'000'000;
constexpr long long CacheBytes = 128LL << 20;
constexpr double Pi = 3.14159265358979323846;
// Bounds may stray this far (in samples) past the edge, for rounding.
constexpr double EdgeSlack = 1e-6;

struct DatasetCloser {
    void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// GDAL reports through a handler; while importing, its messages are kept
// for our one-line errors instead of being printed.
struct QuietGdal {
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

std::string gdalReason(const std::string& fallback) {
    std::string text = CPLGetLastErrorMsg();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text.empty() ? fallback : fallback + " (" + text + ")";
}

std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// The raster's shape and how its samples turn into oriented coordinates
// (x east, y south, see elevation_grid.h).
struct Layout {
    int width = 0;
    int height = 0;
    bool georeferenced = false;
    double gt[6] = {0, 1, 0, 0, 0, 1};
    bool flipX = false;  // columns run west
    bool flipY = false;  // rows run north (south-up)
    bool geographic = false;
};

bool isDefaultTransform(const double* gt) {
    return gt[0] == 0 && gt[1] == 1 && gt[2] == 0 && gt[3] == 0 && gt[4] == 0 && gt[5] == 1;
}

// Empty when fine, otherwise the reason.
std::string readLayout(GDALDatasetH ds, Layout& layout) {
    layout.width = GDALGetRasterXSize(ds);
    layout.height = GDALGetRasterYSize(ds);
    double gt[6];
    const OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
    // Without georeferencing GDAL still reports a transform, one that would
    // put the first row south; such a raster is a picture, first row on top.
    if (GDALGetGeoTransform(ds, gt) != CE_None || (isDefaultTransform(gt) && !srs)) return "";
    if (gt[2] != 0 || gt[4] != 0)
        return "its georeferencing is rotated; turn it north-up first, e.g. with gdalwarp";
    if (gt[1] == 0 || gt[5] == 0) return "its georeferencing has a sample size of zero";
    layout.georeferenced = true;
    std::copy(gt, gt + 6, layout.gt);
    layout.flipX = gt[1] < 0;
    layout.flipY = gt[5] > 0;
    layout.geographic = srs && OSRIsGeographic(srs);
    return "";
}

// Oriented sample coordinates of a point in the raster's coordinates.
std::pair<double, double> toSamples(const Layout& l, double x, double y) {
    if (!l.georeferenced) return {x, y};
    const double col = (x - l.gt[0]) / l.gt[1];
    const double row = (y - l.gt[3]) / l.gt[5];
    return {l.flipX ? l.width - col : col, l.flipY ? l.height - row : row};
}

// The ground size of one sample across and down, in one unit for both: a
// degree of longitude shrinks with the cosine of the latitude.
std::pair<double, double> groundScale(const Layout& l, double latitude) {
    if (!l.georeferenced) return {1.0, 1.0};
    const double across = std::fabs(l.gt[1]);
    const double down = std::fabs(l.gt[5]);
    if (!l.geographic) return {across, down};
    return {across * std::cos(latitude * Pi / 180.0), down};
}

struct WindowChoice {
    SampleWindow window;
    std::string error;
    std::string warning;
};

WindowChoice chooseWindow(const Layout& l, const ElevationRequest& request) {
    WindowChoice choice;
    const double w = l.width;
    const double h = l.height;
    if (!request.bounds) {
        // The largest centred window whose ground is 3 : 2.
        const double centreLatitude = l.gt[3] + l.gt[5] * h / 2;
        const auto [sx, sy] = groundScale(l, centreLatitude);
        double across = w;
        double down = h;
        if (w * sx > MapAspect * h * sy)
            across = MapAspect * h * sy / sx;
        else
            down = w * sx / (MapAspect * sy);
        choice.window = {(w - across) / 2, (h - down) / 2, (w + across) / 2, (h + down) / 2};
        return choice;
    }
    const auto& b = *request.bounds;
    const auto [x0, y0] = toSamples(l, b[0], b[1]);
    const auto [x1, y1] = toSamples(l, b[2], b[3]);
    SampleWindow win{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (win.left < -EdgeSlack || win.top < -EdgeSlack || win.right > w + EdgeSlack || win.bottom > h + EdgeSlack) {
        choice.error = "the bounds " + number(b[0]) + " " + number(b[1]) + " " + number(b[2]) + " " +
                       number(b[3]) + " reach outside the raster";
        return choice;
    }
    win = {std::max(win.left, 0.0), std::max(win.top, 0.0), std::min(win.right, w), std::min(win.bottom, h)};
    const auto [sx, sy] = groundScale(l, (b[1] + b[3]) / 2);
    const double aspect = (win.right - win.left) * sx / ((win.bottom - win.top) * sy);
    if (std::fabs(aspect / MapAspect - 1.0) > 0.01)
        choice.warning = "the bounds' ground is " + number(aspect) + " : 1, not 3 : 2; the map stretches it";
    choice.window = win;
    return choice;
}

// Reads the window row by row into the cell sums, so that memory follows
// the window's width, not the raster's size.
std::string accumulate(GDALRasterBandH band, const Layout& l, const SampleWindow& win,
                       const ElevationRequest& request, CellSums& sums) {
    const AxisWeights columns = axisWeights(win.left, win.right, MapWidth);
    const AxisWeights rows = axisWeights(win.top, win.bottom, MapHeight);
    const int count = static_cast<int>(columns.cells.size());
    const int fileColumn = l.flipX ? l.width - columns.endSample() : columns.firstSample;
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    const double scale = GDALGetRasterScale(band, nullptr);
    const double offset = GDALGetRasterOffset(band, nullptr);
    // An alpha band or a dataset mask marks missing samples too.
    const int maskFlags = GDALGetMaskFlags(band);
    const bool useMask = !(maskFlags & GMF_ALL_VALID) && !(maskFlags & GMF_NODATA);
    const GDALRasterBandH mask = useMask ? GDALGetMaskBand(band) : nullptr;

    const double total = static_cast<double>(count) * static_cast<double>(rows.cells.size());
    const bool progress = request.progress && total > ProgressSamples && SCENEGEN_ISATTY(2);
    int shown = -1;
    std::vector<double> heights(static_cast<std::size_t>(count));
    std::vector<unsigned char> valid(static_cast<std::size_t>(count), 1);
    for (std::size_t r = 0; r < rows.cells.size(); ++r) {
        const int orientedRow = rows.firstSample + static_cast<int>(r);
        const int fileRow = l.flipY ? l.height - 1 - orientedRow : orientedRow;
        if (GDALRasterIO(band, GF_Read, fileColumn, fileRow, count, 1, heights.data(), count, 1, GDT_Float64, 0,
                         0) != CE_None ||
            (mask && GDALRasterIO(mask, GF_Read, fileColumn, fileRow, count, 1, valid.data(), count, 1, GDT_Byte,
                                  0, 0) != CE_None)) {
            if (shown >= 0) std::fputs("\n", stderr);
            return gdalReason("cannot read row " + std::to_string(fileRow));
        }
        for (std::size_t k = 0; k < heights.size(); ++k) {
            const bool missing = (hasNoData && heights[k] == noData) || !valid[k] || std::isnan(heights[k]);
            heights[k] = missing ? std::nan("") : heights[k] * scale + offset;
        }
        if (l.flipX) std::reverse(heights.begin(), heights.end());
        addSampleRow(sums, columns, rows.cells[r], heights);
        const int percent = static_cast<int>(100.0 * static_cast<double>(r + 1) / static_cast<double>(rows.cells.size()));
        if (progress && percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\rscenegen: reading %s: %3d%%", request.path.c_str(), percent);
            std::fflush(stderr);
        }
    }
    if (shown >= 0) std::fputs("\n", stderr);
    return "";
}

}  // namespace

ElevationMap importElevation(const ElevationRequest& request) {
    ElevationMap result;
    const std::string name = "scenegen: " + request.path + ": ";
    auto fail = [&](const std::string& reason) {
        result.error = name + reason;
        return result;
    };
    GDALAllRegister();
    // Rows are read one by one; a cache of a few rows of blocks is enough,
    // and memory then stays well below the size of a large raster.
    if (GDALGetCacheMax64() > CacheBytes) GDALSetCacheMax64(CacheBytes);
    const QuietGdal quiet;
    // GDAL names more than files (NETCDF:"f.nc":var, /vsizip/...), so the
    // file is looked for only when GDAL cannot open the name.
    const Dataset ds(GDALOpenEx(request.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    std::error_code ec;
    if (!ds && !std::filesystem::exists(request.path, ec)) return fail("no such file");
    if (!ds) return fail(gdalReason("not a raster that GDAL can read"));
    const int bands = GDALGetRasterCount(ds.get());
    if (bands == 0) return fail("it has no bands; if it holds subdatasets, name one (gdalinfo lists them)");
    if (request.band > bands)
        return fail("there is no band " + std::to_string(request.band) + "; it has " + std::to_string(bands));
    Layout layout;
    if (const std::string why = readLayout(ds.get(), layout); !why.empty()) return fail(why);
    const WindowChoice choice = chooseWindow(layout, request);
    if (!choice.error.empty()) return fail(choice.error);
    if (!choice.warning.empty()) result.warnings.push_back("scenegen: warning: " + request.path + ": " + choice.warning);

    CellSums sums;
    if (const std::string why = accumulate(GDALGetRasterBand(ds.get(), request.band), layout, choice.window, request, sums);
        !why.empty())
        return fail(why);
    const std::vector<double> heights = cellHeights(sums);
    if (heights.empty()) return fail("every sample in the window is nodata");

    const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
    const double low = request.range ? (*request.range)[0] : *lowest;
    double high = request.range ? (*request.range)[1] : *highest;
    // Means of equal heights may differ in their last bits; that is no relief.
    if (!request.range && high - low <= 1e-9 * std::max({1.0, std::fabs(low), std::fabs(high)})) {
        result.warnings.push_back("scenegen: warning: " + request.path + ": every height in the window is " +
                                  number(low) + ", so the map is flat");
        high = low;
    }
    result.map = heightsToPicture(heights, low, high);
    const SampleWindow& w = choice.window;
    result.summary = "Height map from " + request.path + ": a window of " + number(w.right - w.left) + " x " +
                     number(w.bottom - w.top) + " samples, heights " + number(*lowest) + " to " + number(*highest);
    return result;
}
