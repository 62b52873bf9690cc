/*
 * Fills a small in-memory raster with heights taken from a box of a larger one. readSamples picks
 * a level through chooseLevel, converts the box to that level's pixels, and derives a step for
 * each axis. It then has runsAlong cut both axes into runs and reads one rectangle per pair of
 * runs. Every value passes through sampleHeight, which scales it, turns a missing one into NaN and
 * counts it. A failure is reported in the grid's error, and the dataset may then be null or only
 * partly written, so callers test error first.
 */
#include "tools/elevation/sample_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define SCENEGEN_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define SCENEGEN_ISATTY(fd) isatty(fd)
#endif

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// A map cell averages about this many samples each way; more only cost time.
constexpr double SamplesPerCell = 4;
// The most one read asks GDAL for, in bytes of samples.
constexpr long long ReadBytes = 16LL << 20;
// Compared with the box's area on the chosen level, before the step thins it.
constexpr double ProgressSamples = 50'000'000;
// SRTM's void.
constexpr double VoidSample = -32768;

// A stretch of grid samples along one axis read by one call: grid indices
// first.., the raster's region start.. of width, on its level.
struct Run {
    int first = 0;
    int count = 0;
    long long start = 0;
    // Equals count times the step, except for a sample read alone across the seam, where it is 1.
    long long width = 0;
};

// C++'s % keeps the sign of p, hence the second round: -3 with size 360 gives -3, then 357.
long long wrapped(long long p, long long size) { return ((p % size) + size) % size; }

// Splits count grid samples (every step-th from boxStart, the middle one of
// each step) into runs that keep to groups of blocksPerRun blocks and to
// the raster's extent; a sample whose step would cross the edge of a raster
// that wraps is read alone.
std::vector<Run> runsAlong(int count, long long boxStart, int step, long long size, int blockSize,
                           long long blocksPerRun, bool wraps) {
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i) {
        long long start = boxStart + static_cast<long long>(i) * step;
        if (wraps) start = wrapped(start, size);
        // With blocks of 256 and 32 blocks per run, start 8191 is in group 0 and 8192 in group 1.
        const long long group = start / blockSize / blocksPerRun;
        // With size 360 and step 10, a sample starting at 355 would end at 365; its middle, 360,
        // wraps to column 0 and is read as a single column.
        if (start + step > size) {
            runs.push_back({i, 1, wrapped(start + step / 2, size), 1});
            continue;
        }
        Run* last = runs.empty() ? nullptr : &runs.back();
        // The width test keeps a sample from joining a run that was read alone, whose width of 1
        // doesn't match a larger step.
        if (last && last->width == static_cast<long long>(last->count) * step &&
            last->start + last->width == start && last->start / blockSize / blocksPerRun == group) {
            ++last->count;
            last->width += step;
        } else {
            runs.push_back({i, 1, start, step});
        }
    }
    return runs;
}

// The level to read: the coarsest overview that still has SamplesPerCell
// samples a cell each way, else the raster itself.
int chooseLevel(GDALRasterBandH band, int width, int height, double across, double down,
                GDALRasterBandH& chosen) {
    chosen = band;
    int level = 0;
    double best = 1;
    // With 20 samples a cell the limit is 20 / 4 = 5, so an overview reduced 4 times is taken and
    // one reduced 8 times is not. Comparing with best makes the order of the overviews irrelevant.
    for (int i = 0; i < GDALGetOverviewCount(band); ++i) {
        GDALRasterBandH overview = GDALGetOverview(band, i);
        if (!overview) continue;
        const double fx = static_cast<double>(width) / GDALGetRasterBandXSize(overview);
        const double fy = static_cast<double>(height) / GDALGetRasterBandYSize(overview);
        if (fx > best && fx <= across / SamplesPerCell && fy <= down / SamplesPerCell) {
            best = fx;
            chosen = overview;
            // Shifted by one because 0 stands for the raster itself.
            level = i + 1;
        }
    }
    return level;
}

}  // namespace

HeightLimits heightLimits(const HeightSource& source) {
    // Tested first, so a picture gets these wide limits whatever its other fields say.
    if (source.picture) return {-PictureLimit, PictureLimit};
    if (source.earth) return {};
    return {-BodyReach * source.bodyRadius, BodyReach * source.bodyRadius};
}

// Each call adds one to read and at most one to the other counts, so read minus those three is the
// number of usable samples.
double sampleHeight(const HeightSource& source, double raw, bool masked, SampleCounts& counts) {
    ++counts.read;
    // Comes before the finite test, so a masked NaN counts as nodata, not as non-finite.
    if (masked) {
        ++counts.noData;
        return NaN;
    }
    if (!std::isfinite(raw)) {
        ++counts.nonFinite;
        return NaN;
    }
    const double h = raw * source.heightScale + source.heightOffset;
    const HeightLimits limits = heightLimits(source);
    const bool usable = h >= limits.low && h <= limits.high;
    // The void is compared before scaling: at a scale of 0.1 it would become -3276.8 m, which the
    // Earth's limits accept.
    if (raw == VoidSample || !usable) {
        ++counts.outOfRange;
        return NaN;
    }
    return h;
}

SampleGrid readSamples(const HeightSource& source, const double box[4], double samplesAcross,
                       double samplesDown, int maxSide, bool progress) {
    SampleGrid grid;
    GDALRasterBandH band = nullptr;
    // Must come before the size queries below, since it also sets band to the chosen level.
    grid.level =
        chooseLevel(source.band, source.width, source.height, samplesAcross, samplesDown, band);
    const long long levelWidth = GDALGetRasterBandXSize(band);
    const long long levelHeight = GDALGetRasterBandYSize(band);
    // Raster pixels per pixel of the level; box is in raster pixels, so dividing by these converts
    // it.
    const double fx = static_cast<double>(source.width) / static_cast<double>(levelWidth);
    const double fy = static_cast<double>(source.height) / static_cast<double>(levelHeight);

    // The box on this level, and the step that keeps the grid small.
    const long long left = static_cast<long long>(std::floor(box[0] / fx));
    const long long top = static_cast<long long>(std::floor(box[1] / fy));
    long long right = static_cast<long long>(std::ceil(box[2] / fx));
    const long long bottom = std::min(levelHeight, static_cast<long long>(std::ceil(box[3] / fy)));
    if (!source.wrapsAround) right = std::min(levelWidth, right);
    // At least 1, because std::clamp in stepFor needs an upper bound no lower than 1.
    const long long boxWidth = std::max(1LL, right - left);
    const long long boxHeight = std::max(1LL, bottom - top);
    // The larger of two demands wins: 40 samples a cell ask for step 10, but an extent of 10000
    // with maxSide 768 needs 14.
    auto stepFor = [&](double perCell, long long extent) {
        const double byDensity = std::floor(perCell / SamplesPerCell);
        const double bySize = std::ceil(static_cast<double>(extent) / maxSide);
        return static_cast<int>(
            std::clamp(std::max(byDensity, bySize), 1.0, static_cast<double>(extent)));
    };
    grid.stepAcross = stepFor(samplesAcross / fx, boxWidth);
    grid.stepDown = stepFor(samplesDown / fy, boxHeight);
    // Rounds down, so a remainder shorter than one step is left unread: 10000 / 14 gives 714
    // columns and leaves 4 pixels.
    const int columns = static_cast<int>(boxWidth / grid.stepAcross);
    const int rows = static_cast<int>(boxHeight / grid.stepDown);

    if (columns < 1 || rows < 1) {
        grid.error = "the window holds none of its samples";
        return grid;
    }
    grid.dataset.reset(
        GDALCreate(GDALGetDriverByName("MEM"), "", columns, rows, 1, GDT_Float64, nullptr));
    if (!grid.dataset) {
        grid.error = gdalReason("not enough memory for its samples");
        return grid;
    }
    const double* g = source.gt;
    // One grid pixel spans this many raster pixels, for instance 12 at step 3 on a level reduced 4
    // times. The origin uses the unwrapped left, so the transform stays continuous across the
    // seam.
    const double lx = fx * grid.stepAcross;
    const double ly = fy * grid.stepDown;
    const double ox = left * fx;
    const double oy = top * fy;
    double gt[6] = {g[0] + ox * g[1] + oy * g[2], lx * g[1], ly * g[2],
                    g[3] + ox * g[4] + oy * g[5], lx * g[4], ly * g[5]};
    GDALSetGeoTransform(grid.dataset.get(), gt);
    if (source.srs) GDALSetSpatialRef(grid.dataset.get(), source.srs.get());
    GDALRasterBandH target = GDALGetRasterBand(grid.dataset.get(), 1);
    GDALSetRasterNoDataValue(target, NaN);

    int blockWidth = 0;
    int blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    blockWidth = std::max(1, blockWidth);
    blockHeight = std::max(1, blockHeight);
    // A block of 256 by 256 doubles takes 512 KiB, so a run spans 32 of them; a block larger than
    // ReadBytes still gets a run of its own.
    const long long blocksPerRun = std::max(1LL, ReadBytes / (8LL * blockWidth * blockHeight));
    const std::vector<Run> across = runsAlong(columns, left, grid.stepAcross, levelWidth,
                                              blockWidth, blocksPerRun, source.wrapsAround);
    // One row of blocks per run, and no wrapping from top to bottom.
    const std::vector<Run> down =
        runsAlong(rows, top, grid.stepDown, levelHeight, blockHeight, 1, false);

    const bool allValid = GDALGetMaskFlags(band) & GMF_ALL_VALID;
    const GDALRasterBandH mask = allValid ? nullptr : GDALGetMaskBand(band);
    const double covered = static_cast<double>(boxWidth) * static_cast<double>(boxHeight);
    const bool showProgress = progress && covered > ProgressSamples && SCENEGEN_ISATTY(2);
    int shown = -1;
    std::vector<double> values;
    std::vector<unsigned char> valid;
    for (std::size_t r = 0; r < down.size(); ++r) {
        const Run& dr = down[r];
        for (const Run& ar : across) {
            const std::size_t n =
                static_cast<std::size_t>(ar.count) * static_cast<std::size_t>(dr.count);
            values.resize(n);
            // Reset to valid each time, because without a mask nothing else fills it and a 0 would
            // count as nodata.
            valid.assign(n, 1);
            const int x = static_cast<int>(ar.start);
            const int y = static_cast<int>(dr.start);
            // The w by h region goes into a buffer of only count by count values, so GDAL thins
            // it, by default with the nearest sample: the middle one of each step.
            const int w = static_cast<int>(ar.width);
            const int h = static_cast<int>(dr.width);
            // A sparse file's empty blocks (or a VRT's stretch without a
            // source) are not read: they hold its nodata, or zeros.
            if (GDALGetDataCoverageStatus(band, x, y, w, h, 0, nullptr) ==
                GDAL_DATA_COVERAGE_STATUS_EMPTY) {
                values.assign(n, 0.0);
                // With a mask, empty blocks become missing; without one, their zeros are scaled
                // and checked like read samples.
                valid.assign(n, allValid ? 1 : 0);
            } else if (GDALRasterIO(band, GF_Read, x, y, w, h, values.data(), ar.count, dr.count,
                                    GDT_Float64, 0, 0) != CE_None ||
                       (mask && GDALRasterIO(mask, GF_Read, x, y, w, h, valid.data(), ar.count,
                                             dr.count, GDT_Byte, 0, 0) != CE_None)) {
                if (shown >= 0) std::fputs("\n", stderr);
                grid.error =
                    gdalReason("cannot read its samples at row " + std::to_string(y) +
                               (grid.level ? " of overview " + std::to_string(grid.level) : ""));
                return grid;
            }
            for (std::size_t i = 0; i < n; ++i)
                values[i] = sampleHeight(source, values[i], valid[i] == 0, grid.counts);
            // Written at grid indices, which stay in order even where the source columns wrap.
            if (GDALRasterIO(target, GF_Write, ar.first, dr.first, ar.count, dr.count,
                             values.data(), ar.count, dr.count, GDT_Float64, 0, 0) != CE_None) {
                grid.error = gdalReason("cannot keep its samples");
                return grid;
            }
        }
        const int percent =
            static_cast<int>(100.0 * static_cast<double>(r + 1) / static_cast<double>(down.size()));
        // Prints only when the whole percentage changes; shown stays -1 if nothing was printed,
        // which suppresses the closing newline.
        if (showProgress && percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\rscenegen: reading %s: %3d%%", source.name.c_str(), percent);
            std::fflush(stderr);
        }
    }
    if (shown >= 0) std::fputs("\n", stderr);
    return grid;
}
