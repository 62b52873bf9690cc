/*
 * Lays a raster of colours over the ground of a scene, giving three bytes and a covered flag for
 * each texel of the surface images. drapeColors opens the raster and checks that it can be placed
 * with the heights; chooseBands and bandsAsRgb then turn its bands into a virtual red, green and
 * blue raster. That is warped into an in-memory target placed by texelTransform, read back as
 * floats and stretched to bytes. Along the way a description is put together for the summary, and
 * a failure comes back through the error string.
 */
#include "tools/elevation/colors.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <gdal_utils.h>

#include "tools/scenes/numbers.h"

namespace {

// The stretch by default: from this share of a band's texels to this one.
constexpr double LowShare = 0.02;
constexpr double HighShare = 0.98;
// A texel is draped where at least half its ground has colours.
constexpr int Opaque = 128;

// Which of the raster's bands make red, green and blue (and its alpha, 0
// for none), and whether one band's colour table does.
struct Bands {
    std::vector<int> rgb;
    int alpha = 0;
    bool table = false;
    std::string error;
};

// Bands asked for win; then come bands marked red, green and blue, then bands 1, 2 and 3 where at
// least three are not alpha, and last band 1 alone. So four bands with just an alpha mark give 1,
// 2, 3 and the alpha.
Bands chooseBands(GDALDatasetH ds, const std::vector<int>& asked) {
    Bands b;
    const int count = GDALGetRasterCount(ds);
    auto interpretation = [&](int n) {
        return GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, n));
    };
    for (int n = 1; n <= count; ++n)
        if (interpretation(n) == GCI_AlphaBand) b.alpha = n;
    if (!asked.empty()) {
        b.rgb = asked;
    } else {
        // 0 means not found, as bands count from 1. The first band of a colour is kept, and the
        // test relies on GDAL numbering red, green and blue one after the other.
        int found[3] = {0, 0, 0};
        for (int n = 1; n <= count; ++n)
            for (int k = 0; k < 3; ++k)
                if (interpretation(n) == GCI_RedBand + k && !found[k]) found[k] = n;
        if (found[0] && found[1] && found[2])
            b.rgb = {found[0], found[1], found[2]};
        else if (count - (b.alpha ? 1 : 0) >= 3)
            b.rgb = {1, 2, 3};
        else
            b.rgb = {1};
    }
    // Checked before the colour table is looked up, which needs a band that exists. The fallback
    // {1} is tested too, so a raster without bands ends here.
    for (const int n : b.rgb)
        if (n < 1 || n > count) {
            b.error = "it has " + std::to_string(count) + (count == 1 ? " band" : " bands") +
                      ", so --colors-bands cannot take band " + std::to_string(n);
            return b;
        }
    // A band asked for as a colour cannot also mask the picture.
    if (std::find(b.rgb.begin(), b.rgb.end(), b.alpha) != b.rgb.end()) b.alpha = 0;
    b.table = b.rgb.size() == 1 && GDALGetRasterColorTable(GDALGetRasterBand(ds, b.rgb[0]));
    return b;
}

// The chosen bands as a virtual raster of red, green, blue (and alpha).
Dataset bandsAsRgb(GDALDatasetH ds, const Bands& b) {
    // A VRT holds no pixels of its own but reads them from ds, so ds has to stay open until the
    // warp is done.
    Arguments args{"-of", "VRT"};
    // A single grey band is taken three times, so the result has three colour bands in either
    // case; a band with a table stays single because the expansion below makes its colours.
    const std::vector<int> rgb =
        b.rgb.size() == 1 && !b.table ? std::vector<int>{b.rgb[0], b.rgb[0], b.rgb[0]} : b.rgb;
    for (const int n : rgb) {
        args.add("-b");
        args.add(std::to_string(n));
    }
    if (b.table) {
        // Expanding to rgba gives a fourth band with the opacity of the table's entries, which the
        // warp uses as source alpha.
        args.add("-expand");
        args.add("rgba");
    } else if (b.alpha) {
        args.add("-b");
        args.add(std::to_string(b.alpha));
    }
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args.list, nullptr);
    int usageError = 0;
    Dataset vrt(GDALTranslate("", ds, options, &usageError));
    GDALTranslateOptionsFree(options);
    return vrt;
}

// A pixel's ground size at the window's centre, in frame units (NaN when
// it has none there).
double pixelSize(GDALDatasetH ds, const Framing& framing) {
    double gt[6];
    double inverse[6];
    // NaN makes the caller's comparison with the texel size false, so it resamples bilinearly, and
    // the description leaves the pixel size out.
    if (GDALGetGeoTransform(ds, gt) != CE_None || !GDALInvGeoTransform(gt, inverse)) return NAN;
    double x = framing.window.centre.x;
    double y = framing.window.centre.y;
    Transform toColors;
    Transform fromColors;
    // Without a coordinate system the centre is already in the raster's coordinates. With one, ds
    // must have one too, which drapeColors checks first.
    if (framing.frame.srs) {
        Srs srs(OSRClone(GDALGetSpatialRef(ds)));
        // Keeps x as longitude or easting and y as latitude or northing, even where the system's
        // definition puts latitude first; the geotransform is in that order.
        OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
        toColors.reset(OCTNewCoordinateTransformation(framing.frame.srs.get(), srs.get()));
        fromColors.reset(OCTNewCoordinateTransformation(srs.get(), framing.frame.srs.get()));
        if (!toColors || !fromColors || !OCTTransform(toColors.get(), 1, &x, &y, nullptr))
            return NAN;
    }
    const double col = inverse[0] + x * inverse[1] + y * inverse[2];
    const double row = inverse[3] + x * inverse[4] + y * inverse[5];
    // The two ends of a pixel centred on the window's centre, half a column to each side. Just the
    // width along a row is measured, not the height.
    double px[2] = {gt[0] + (col - 0.5) * gt[1] + row * gt[2],
                    gt[0] + (col + 0.5) * gt[1] + row * gt[2]};
    double py[2] = {gt[3] + (col - 0.5) * gt[4] + row * gt[5],
                    gt[3] + (col + 0.5) * gt[4] + row * gt[5]};
    // Both ends go back into the frame, so a pixel given in degrees is measured in the same units
    // as a texel.
    if (fromColors && !OCTTransform(fromColors.get(), 2, px, py, nullptr)) return NAN;
    return std::hypot(px[1] - px[0], py[1] - py[0]);
}

std::string length(double metres) {
    if (metres >= 10000) return fixed(metres / 1000, 1) + " km";
    return fixed(metres, metres >= 100 ? 0 : (metres >= 1 ? 1 : 3)) + " m";
}

std::string bandList(const Bands& b) {
    // The table is tested first, because a band with a table is also a single band and would be
    // called grey.
    if (b.table) return "band " + std::to_string(b.rgb[0]) + "'s colour table";
    if (b.rgb.size() == 1) return "band " + std::to_string(b.rgb[0]) + " in grey";
    return "bands " + std::to_string(b.rgb[0]) + ", " + std::to_string(b.rgb[1]) + ", " +
           std::to_string(b.rgb[2]);
}

}  // namespace

std::array<double, 6> texelTransform(const std::array<double, 6>& map, int width, int height,
                                     const ImageSize& images) {
    // With 192 samples under 512 texels a texel is 191 / 511 of a cell, so texel 511 starts
    // exactly at sample 191. The half cells below move the origin from the map's corner to the
    // centre of its first cell. Both image sides must be larger than 1.
    const double across = (width - 1.0) / (images.width - 1.0);
    const double down = (height - 1.0) / (images.height - 1.0);
    return {map[0] + 0.5 * map[1] + 0.5 * map[2], map[1] * across, map[2] * down,
            map[3] + 0.5 * map[4] + 0.5 * map[5], map[4] * across, map[5] * down};
}

// Takes a copy, since nth_element reorders what it is given. Of 200 values a share of 0.02 picks
// rank 4, the fifth smallest; a share of 1 would give rank 200 and is clamped to 199. No values
// give 0.
double percentile(std::vector<float> values, double share) {
    if (values.empty()) return 0;
    const auto rank =
        static_cast<std::size_t>(std::clamp(std::floor(share * static_cast<double>(values.size())),
                                            0.0, static_cast<double>(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                     values.end());
    return values[rank];
}

Drape drapeColors(const ColorRequest& request, const Framing& framing, const CellHeights& cells,
                  int width, int height, const ImageSize& images, std::string& error) {
    Drape drape;
    const Dataset ds(GDALOpenEx(request.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                nullptr, nullptr));
    if (!ds) {
        error = gdalReason(std::filesystem::exists(std::filesystem::u8path(request.path))
                               ? "GDAL cannot read it as a raster"
                               : "no such file");
        return drape;
    }
    const bool located = GDALGetSpatialRef(ds.get()) != nullptr;
    double gt[6];
    if (GDALGetGeoTransform(ds.get(), gt) != CE_None) {
        error = "it has no georeferencing, so it has no place on the ground";
        return drape;
    }
    // Heights and colours need a coordinate system both or neither. With neither, their
    // coordinates are taken to be on the same plane.
    if (framing.frame.srs && !located) {
        error = "it has no coordinate system, so it has no place on the ground of the heights";
        return drape;
    }
    if (!framing.frame.srs && located) {
        error = "the heights have no coordinate system to lay its colours on";
        return drape;
    }
    const Bands bands = chooseBands(ds.get(), request.bands);
    if (!bands.error.empty()) {
        error = bands.error;
        return drape;
    }
    const Dataset rgb = bandsAsRgb(ds.get(), bands);
    if (!rgb) {
        error = gdalReason("GDAL cannot take its bands");
        return drape;
    }
    const bool eightBit = GDALGetRasterDataType(GDALGetRasterBand(rgb.get(), 1)) == GDT_Byte;
    // A range given for 8-bit data also counts as a stretch, so its target is float as well.
    const bool stretch = !eightBit || !request.range.empty();

    const std::array<double, 6> texels = texelTransform(cells.transform, width, height, images);
    const double pixel = pixelSize(ds.get(), framing);
    const double texel = std::hypot(texels[1], texels[4]);
    // Three colours and alpha. Floats keep values beyond 0 to 255 intact until the stretch; in a
    // byte target the warper would have clipped them.
    const Dataset target(GDALCreate(GDALGetDriverByName("MEM"), "", images.width, images.height, 4,
                                    stretch ? GDT_Float32 : GDT_Byte, nullptr));
    if (!target) {
        error = gdalReason("not enough memory for its colours");
        return drape;
    }
    GDALSetGeoTransform(target.get(), const_cast<double*>(texels.data()));
    if (framing.frame.srs) GDALSetSpatialRef(target.get(), framing.frame.srs.get());
    // With -dstalpha the warper writes its coverage to the target's last band, which is marked as
    // alpha here.
    GDALSetRasterColorInterpretation(GDALGetRasterBand(target.get(), 4), GCI_AlphaBand);
    // Pixels finer than a texel are averaged, so 0.25 m pixels under 1 m texels all count; coarser
    // ones are interpolated. An error threshold of 0 transforms each point exactly instead of
    // approximating between points.
    Arguments args{"-r", pixel < texel ? "average" : "bilinear", "-et", "0", "-dstalpha", "-wm",
                   "64"};
    // Makes the warper take the source's last band as a mask and not as a colour. Both cases in
    // bandsAsRgb put alpha there.
    if (bands.table || bands.alpha) args.add("-srcalpha");
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.list, nullptr);
    GDALDatasetH source = rgb.get();
    int usageError = 0;
    // Warping into a given target returns that same dataset, so the result is just tested and not
    // owned a second time.
    const bool warped =
        GDALWarp(nullptr, target.get(), 1, &source, options, &usageError) != nullptr;
    GDALWarpAppOptionsFree(options);
    if (!warped) {
        error = gdalReason("GDAL cannot warp it onto the ground");
        return drape;
    }

    const std::size_t count =
        static_cast<std::size_t>(images.width) * static_cast<std::size_t>(images.height);
    // Band after band: texel t of band k is at k * count + t, and alpha starts at 3 * count.
    std::vector<float> values(4 * count);
    for (int k = 0; k < 4; ++k)
        if (GDALRasterIO(GDALGetRasterBand(target.get(), k + 1), GF_Read, 0, 0, images.width,
                         images.height, values.data() + static_cast<std::size_t>(k) * count,
                         images.width, images.height, GDT_Float32, 0, 0) != CE_None) {
            error = gdalReason("cannot read its warped colours");
            return drape;
        }
    drape.colors = {images.width, images.height, std::vector<std::uint8_t>(3 * count)};
    drape.covered.assign(count, false);
    long long covered = 0;
    for (std::size_t t = 0; t < count; ++t) {
        drape.covered[t] = values[3 * count + t] >= Opaque;
        covered += drape.covered[t];
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const float* band = values.data() + k * count;
        // 8-bit data without a range keeps these limits, and the formula below then returns each
        // value unchanged.
        double low = 0;
        double high = 255;
        if (request.range.size() == 2) {
            low = request.range[0];
            high = request.range[1];
        } else if (request.range.size() == 6) {
            low = request.range[2 * k];
            high = request.range[2 * k + 1];
        } else if (stretch) {
            // Texels that are not covered are left out, or their values would shift both ends of
            // the stretch.
            std::vector<float> seen;
            for (std::size_t t = 0; t < count; ++t)
                if (drape.covered[t]) seen.push_back(band[t]);
            low = percentile(seen, LowShare);
            high = percentile(seen, HighShare);
        }
        for (std::size_t t = 0; t < count; ++t) {
            const double v = band[t];
            // With low 200 and high 1200 a value of 700 gives 127.5, rounded to 128. Where low and
            // high are equal there is nothing to divide by, so values at that level become mid
            // grey and others black or white.
            const double byte = high > low ? (v - low) * 255.0 / (high - low)
                                           : (v < low ? 0.0 : (v > high ? 255.0 : 128.0));
            drape.colors.rgb[3 * t + k] =
                static_cast<std::uint8_t>(std::clamp(std::floor(byte + 0.5), 0.0, 255.0));
        }
    }

    std::string& d = drape.description;
    d = "colours from " + request.path + " (" + bandList(bands);
    if (request.range.size() == 2)
        d += ", " + number(request.range[0]) + " to " + number(request.range[1]) + " stretched";
    else if (request.range.size() == 6)
        d += ", stretched over the ranges given";
    else if (stretch)
        d += ", stretched from 2 to 98 % of each band";
    d += ")";
    const double cell = std::hypot(cells.transform[1], cells.transform[4]);
    if (std::isfinite(pixel))
        d += ", " + length(pixel) + " a pixel against " + length(cell) + " a cell";
    // Colours that miss the window are no error; the user learns it from this text.
    if (covered == 0)
        d += ", none over the window";
    else if (covered < static_cast<long long>(count))
        d += ", over " +
             fixed(100.0 * static_cast<double>(covered) / static_cast<double>(count), 1) +
             " % of the ground";
    return drape;
}
