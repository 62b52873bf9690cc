#include "tools/elevation/map_heights.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gdal_alg.h>
#include <gdal_utils.h>

namespace {

// Passes of GDAL's smoothing over the filled cells: its search runs along
// rows, columns and diagonals and leaves streaks without them.
constexpr int SmoothingPasses = 4;

// GDAL's filling works in single precision, which holds neither every
// height a picture may have nor the last bits of the others: it fills a
// copy scaled to 0 .. 1, and only the filled cells take its values.
bool fillMissing(std::vector<double>& heights, int width, int height) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double h : heights)
        if (!std::isnan(h)) {
            low = std::min(low, h);
            high = std::max(high, h);
        }
    const double span = high / 2 - low / 2;
    const Dataset copy(
        GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Float32, nullptr));
    if (!copy) return false;
    GDALRasterBandH band = GDALGetRasterBand(copy.get(), 1);
    GDALSetRasterNoDataValue(band, std::numeric_limits<double>::quiet_NaN());
    std::vector<float> scaled(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i)
        scaled[i] = std::isnan(heights[i])
                        ? std::numeric_limits<float>::quiet_NaN()
                        : static_cast<float>(span > 0 ? (heights[i] / 2 - low / 2) / span : 0.0);
    auto io = [&](GDALRWFlag flag) {
        return GDALRasterIO(band, flag, 0, 0, width, height, scaled.data(), width, height,
                            GDT_Float32, 0, 0) == CE_None;
    };
    // Far enough for any cell to reach one with a height.
    const double reach = width + height;
    if (!io(GF_Write) ||
        GDALFillNodata(band, nullptr, reach, 0, SmoothingPasses, nullptr, nullptr, nullptr) !=
            CE_None ||
        !io(GF_Read))
        return false;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (!std::isnan(heights[i])) continue;
        if (std::isnan(scaled[i])) return false;
        heights[i] = std::clamp(low + static_cast<double>(scaled[i]) * span * 2, low, high);
    }
    return true;
}

// Where each cell's centre lies, by nearest neighbour: 2 on a sample with a
// height, 1 on a missing one, 0 beyond the samples read.
bool coverage(const SampleGrid& samples, GDALDatasetH map, std::vector<std::uint8_t>& covered) {
    GDALDatasetH source = samples.dataset.get();
    const int sw = GDALGetRasterXSize(source);
    const int sh = GDALGetRasterYSize(source);
    const Dataset marks(GDALCreate(GDALGetDriverByName("MEM"), "", sw, sh, 1, GDT_Byte, nullptr));
    const Dataset target(GDALCreate(GDALGetDriverByName("MEM"), "", GDALGetRasterXSize(map),
                                    GDALGetRasterYSize(map), 1, GDT_Byte, nullptr));
    if (!marks || !target) return false;
    std::vector<double> heights(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    std::vector<std::uint8_t> mark(heights.size());
    if (GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 0, 0, sw, sh, heights.data(), sw, sh,
                     GDT_Float64, 0, 0) != CE_None)
        return false;
    for (std::size_t i = 0; i < heights.size(); ++i) mark[i] = std::isnan(heights[i]) ? 1 : 2;
    double gt[6];
    GDALGetGeoTransform(source, gt);
    GDALSetGeoTransform(marks.get(), gt);
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(source)) GDALSetSpatialRef(marks.get(), srs);
    if (GDALRasterIO(GDALGetRasterBand(marks.get(), 1), GF_Write, 0, 0, sw, sh, mark.data(), sw, sh,
                     GDT_Byte, 0, 0) != CE_None)
        return false;
    GDALGetGeoTransform(map, gt);
    GDALSetGeoTransform(target.get(), gt);
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(map)) GDALSetSpatialRef(target.get(), srs);
    const Arguments args{"-r", "near", "-et", "0", "-dstnodata", "0", "-ovr", "NONE"};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.list, nullptr);
    GDALDatasetH from = marks.get();
    int usageError = 0;
    const bool warped = GDALWarp(nullptr, target.get(), 1, &from, options, &usageError) != nullptr;
    GDALWarpAppOptionsFree(options);
    covered.resize(static_cast<std::size_t>(GDALGetRasterXSize(map)) *
                   static_cast<std::size_t>(GDALGetRasterYSize(map)));
    return warped &&
           GDALRasterIO(GDALGetRasterBand(target.get(), 1), GF_Read, 0, 0, GDALGetRasterXSize(map),
                        GDALGetRasterYSize(map), covered.data(), GDALGetRasterXSize(map),
                        GDALGetRasterYSize(map), GDT_Byte, 0, 0) == CE_None;
}

// A copy of the samples with the missing ones filled in from their
// neighbours; null when there are none to fill or the filling fails.
Dataset filledSamples(const SampleGrid& samples) {
    GDALDatasetH source = samples.dataset.get();
    const int sw = GDALGetRasterXSize(source);
    const int sh = GDALGetRasterYSize(source);
    std::vector<double> heights(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    if (GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 0, 0, sw, sh, heights.data(), sw, sh,
                     GDT_Float64, 0, 0) != CE_None ||
        std::none_of(heights.begin(), heights.end(), [](double h) { return std::isnan(h); }) ||
        std::all_of(heights.begin(), heights.end(), [](double h) { return std::isnan(h); }) ||
        !fillMissing(heights, sw, sh))
        return nullptr;
    Dataset copy(GDALCreate(GDALGetDriverByName("MEM"), "", sw, sh, 1, GDT_Float64, nullptr));
    if (!copy) return nullptr;
    double gt[6];
    GDALGetGeoTransform(source, gt);
    GDALSetGeoTransform(copy.get(), gt);
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(source)) GDALSetSpatialRef(copy.get(), srs);
    GDALRasterBandH band = GDALGetRasterBand(copy.get(), 1);
    GDALSetRasterNoDataValue(band, std::numeric_limits<double>::quiet_NaN());
    if (GDALRasterIO(band, GF_Write, 0, 0, sw, sh, heights.data(), sw, sh, GDT_Float64, 0, 0) !=
        CE_None)
        return nullptr;
    return copy;
}

// The samples of source warped onto the cells as warpSamples says, and the
// cells' origins from the samples.
CellHeights warpFrom(GDALDatasetH source, const SampleGrid& samples, const GroundFrame& frame,
                     const std::array<double, 6>& gt, int width, int height,
                     const char* resampling) {
    CellHeights result;
    result.transform = gt;
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const Dataset map(
        GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Float64, nullptr));
    if (!map) {
        result.error = gdalReason("not enough memory for the map");
        return result;
    }
    GDALSetGeoTransform(map.get(), result.transform.data());
    if (frame.srs) GDALSetSpatialRef(map.get(), frame.srs.get());
    GDALRasterBandH band = GDALGetRasterBand(map.get(), 1);
    GDALSetRasterNoDataValue(band, NaN);
    GDALFillRaster(band, NaN, 0);

    const Arguments args{"-r",  resampling,   "-et",  "0",   "-srcnodata",
                         "nan", "-dstnodata", "nan",  "-wo", "INIT_DEST=NO_DATA",
                         "-wm", "64",         "-ovr", "NONE"};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.list, nullptr);
    int usageError = 0;
    const bool warped = GDALWarp(nullptr, map.get(), 1, &source, options, &usageError) != nullptr;
    GDALWarpAppOptionsFree(options);
    if (!warped) {
        result.error = gdalReason("GDAL cannot warp it into the window");
        return result;
    }
    result.heights.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, result.heights.data(), width, height,
                     GDT_Float64, 0, 0) != CE_None) {
        result.error = gdalReason("cannot read the warped map");
        result.heights.clear();
        return result;
    }
    std::vector<std::uint8_t> covered;
    if (!coverage(samples, map.get(), covered)) {
        result.error = gdalReason("GDAL cannot warp it into the window");
        return result;
    }
    // Cells that the filled samples reach but whose centre lies on a missing
    // sample are filled all the same.
    const bool filled = source != samples.dataset.get();
    result.origins.resize(result.heights.size());
    for (std::size_t i = 0; i < result.heights.size(); ++i) {
        const bool own = !std::isnan(result.heights[i]) && (!filled || covered[i] == 2);
        result.origins[i] =
            own ? CellOrigin::Samples : (covered[i] ? CellOrigin::NoData : CellOrigin::Outside);
        result.missing += own ? 0 : 1;
    }
    return result;
}

}  // namespace

CellHeights warpSamples(const SampleGrid& samples, const GroundFrame& frame,
                        const std::array<double, 6>& gt, int width, int height,
                        const char* resampling) {
    return warpFrom(samples.dataset.get(), samples, frame, gt, width, height, resampling);
}

CellHeights warpCells(const SampleGrid& samples, const GroundFrame& frame, const MapWindow& rect,
                      int width, int height, bool upsampling) {
    if (!upsampling)
        return warpSamples(samples, frame, rect.transform(width, height), width, height, "average");
    // Where a cell is smaller than a sample a spline leaves no creases at the
    // sample spacing, as bilinear weights do. The missing samples are filled
    // before it, as the filling of finer cells would draw its search's rows
    // and columns from each step of a stair-like edge.
    const Dataset filled = filledSamples(samples);
    return warpFrom(filled ? filled.get() : samples.dataset.get(), samples, frame,
                    rect.transform(width, height), width, height, "cubicspline");
}

CellHeights warpToMap(const SampleGrid& samples, const Framing& framing, int width, int height,
                      bool upsampling, const std::vector<bool>& outside) {
    CellHeights result = warpCells(samples, framing.frame, framing.map, width, height, upsampling);
    if (!result.error.empty()) return result;
    if (result.missing == static_cast<long long>(result.heights.size())) {
        result.heights.clear();
        return result;
    }
    if (!outside.empty()) {
        double lowest = std::numeric_limits<double>::infinity();
        for (const double h : result.heights)
            if (!std::isnan(h)) lowest = std::min(lowest, h);
        for (std::size_t i = 0; i < outside.size(); ++i)
            if (outside[i]) result.heights[i] = lowest;
    }
    if (result.missing > 0 && !fillMissing(result.heights, width, height)) {
        result.error = gdalReason("GDAL cannot fill the cells without a sample");
        result.heights.clear();
    }
    return result;
}
