/*
 * Opens one or more named rasters or folders through GDAL and makes of them a single source of
 * heights with its georeferencing, coordinate system and scale to metres. openHeightSource first
 * gathers the opened datasets in one list, then has the first described into the source. With
 * several parts, join describes the others, holds them against the first and builds a virtual
 * mosaic over them all, whose size and transform replace the first part's. Steps that can fail
 * return the reason as a string, empty when all went well, and failedName tells which input it is
 * about.
 */
#include "tools/elevation/height_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <gdal_utils.h>

#include "tools/scenes/numbers.h"
#include "tools/scenes/paths.h"

namespace fs = std::filesystem;

namespace {

// Height units that are not metres, as GDAL's band unit names them.
struct UnitFactor {
    const char* name;
    double metres;
};
// In metres, 0.3048006 against the international foot's 0.3048: two millionths more, or about 6 mm
// on a height of 3000 m.
constexpr double SurveyFoot = 1200.0 / 3937.0;
constexpr UnitFactor Units[] = {
    {"", 1.0},
    {"m", 1.0},
    {"metre", 1.0},
    {"metres", 1.0},
    {"meter", 1.0},
    {"meters", 1.0},
    {"cm", 0.01},
    {"centimetre", 0.01},
    {"centimetres", 0.01},
    {"centimeter", 0.01},
    {"centimeters", 0.01},
    {"mm", 0.001},
    {"millimetre", 0.001},
    {"millimetres", 0.001},
    {"millimeter", 0.001},
    {"millimeters", 0.001},
    {"km", 1000.0},
    {"kilometre", 1000.0},
    {"kilometres", 1000.0},
    {"kilometer", 1000.0},
    {"kilometers", 1000.0},
    {"ft", 0.3048},
    {"foot", 0.3048},
    {"feet", 0.3048},
    {"international foot", 0.3048},
    {"international feet", 0.3048},
    {"us-ft", SurveyFoot},
    {"ftUS", SurveyFoot},
    {"ft_us", SurveyFoot},
    {"foot_us", SurveyFoot},
    {"US survey foot", SurveyFoot},
    {"US survey feet", SurveyFoot},
    {"survey foot", SurveyFoot},
    {"survey feet", SurveyFoot},
    {"US foot", SurveyFoot},
    {"US feet", SurveyFoot},
};

// The Earth's ellipsoids all have a semi-major axis within this of WGS 84's.
constexpr double EarthRadius = 6378137;
// As a share of the radius: a sphere of 6371 km is off by about 0.001 and counts as the Earth,
// while Mars with some 3396 km is off by 0.47 and does not.
constexpr double EarthSlack = 0.01;

// Looks a unit up without regard to case. The lengths are compared first because std::equal reads
// as many characters of name as the known unit has. The result points into the static table, so
// nobody frees it; null means an unknown unit.
const UnitFactor* unitNamed(const std::string& name) {
    for (const UnitFactor& u : Units) {
        const std::string known = u.name;
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return &u;
    }
    return nullptr;
}

// Sidecar files that GDAL would open as rasters of their own.
bool isSidecar(const std::string& file) {
    for (const char* end : {".ovr", ".aux.xml", ".msk"})
        if (file.size() > std::string(end).size() && file.ends_with(end)) return true;
    return false;
}

// The name stays beside its dataset so that a later failure in describe or join can still say
// which file it was.
struct Named {
    std::string name;
    Dataset dataset;
};

Dataset openRaster(const std::string& name) {
    return Dataset(
        GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

// Every raster in a folder, by name; files GDAL cannot open are not rasters.
std::string openFolder(const std::string& folder, std::vector<Named>& opened) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(pathOf(folder), ec))
        if (entry.is_regular_file(ec) && !isSidecar(textOf(entry.path().filename())))
            files.push_back(textOf(entry.path()));
    if (ec) return "cannot read the folder: " + ec.message();
    // Directory order is unspecified. Sorting makes the first part, against which join measures
    // the others, the same on every run, and fixes the order in which the parts enter the mosaic.
    std::sort(files.begin(), files.end());
    // Counted apart from opened, which may already hold rasters from names given earlier.
    std::size_t found = 0;
    for (const std::string& file : files) {
        Dataset ds = openRaster(file);
        if (ds && GDALGetRasterCount(ds.get()) > 0) {
            opened.push_back({file, std::move(ds)});
            ++found;
        }
    }
    // Files that are no rasters may have left their failure as GDAL's last error; it must not pass
    // for the reason of something later.
    CPLErrorReset();
    return found ? "" : "the folder holds no raster that GDAL can read";
}

std::string openOne(const std::string& name, std::vector<Named>& opened) {
    std::error_code ec;
    if (fs::is_directory(pathOf(name), ec)) return openFolder(name, opened);
    // GDAL names more than files (NETCDF:"f.nc":var, /vsizip/...), so the
    // file is looked for only when GDAL cannot open the name.
    Dataset ds = openRaster(name);
    if (!ds && !fs::exists(pathOf(name), ec)) return "no such file";
    if (!ds) return gdalReason("not a raster that GDAL can read");
    if (GDALGetRasterCount(ds.get()) == 0)
        return "it has no bands; if it holds subdatasets, name one (gdalinfo lists them)";
    opened.push_back({name, std::move(ds)});
    return "";
}

// Compared exactly, since these are the very values GDAL fills in for a dataset without a
// transform: column and row are themselves the coordinates.
bool isDefaultTransform(const double* gt) {
    return gt[0] == 0 && gt[1] == 1 && gt[2] == 0 && gt[3] == 0 && gt[4] == 0 && gt[5] == 1;
}

// netCDF files often give their axes in degrees without a coordinate system.
bool hasDegreeAxes(GDALDatasetH ds) {
    // Looks for metadata entries such as lon#units=degrees_east. One axis alone is not enough, and
    // a dataset without metadata gives a null list, which ends the loop at once.
    bool east = false;
    bool north = false;
    for (char** item = GDALGetMetadata(ds, nullptr); item && *item; ++item) {
        const std::string entry = *item;
        if (entry.find("#units=") == std::string::npos) continue;
        east = east || entry.ends_with("=degrees_east");
        north = north || entry.ends_with("=degrees_north");
    }
    return east && north;
}

// EPSG:4326 puts latitude first; describe switches the axis order afterwards, as it does for each
// system it finds.
Srs geographicWgs84() {
    Srs srs(OSRNewSpatialReference(nullptr));
    OSRImportFromEPSG(srs.get(), 4326);
    return srs;
}

// Whether the columns span all longitudes, give or take a sample.
bool goesRound(const HeightSource& s) {
    // At 0.1 degrees a sample, 3600 columns give 360, above the 359.85 needed; at one degree, 359
    // columns still pass and 358 do not. A rotated raster never counts, as its rows do not follow
    // a parallel.
    return s.geographic && s.gt[2] == 0 && s.gt[4] == 0 &&
           std::fabs(s.width * s.gt[1]) >= 360.0 - 1.5 * std::fabs(s.gt[1]);
}

// What a single part tells: its transform, coordinate system and units.
std::string describe(GDALDatasetH ds, int bandNumber, HeightSource& s) {
    s.width = GDALGetRasterXSize(ds);
    s.height = GDALGetRasterYSize(ds);
    const int bands = GDALGetRasterCount(ds);
    if (bandNumber > bands)
        return "there is no band " + std::to_string(bandNumber) + "; it has " +
               std::to_string(bands);
    double gt[6];
    const bool hasTransform = GDALGetGeoTransform(ds, gt) == CE_None;
    // The dataset owns the system GDAL returns, so a clone is kept, which can outlive it and have
    // its axis order changed below.
    if (const OGRSpatialReferenceH srs = GDALGetSpatialRef(ds)) s.srs.reset(OSRClone(srs));
    // Without georeferencing GDAL still reports a transform, one that would
    // put the first row south; such a raster is a picture, first row on top.
    s.picture = !s.srs && (!hasTransform || isDefaultTransform(gt));
    if (!s.picture) {
        std::copy(gt, gt + 6, s.gt);
        if (!s.srs && hasDegreeAxes(ds)) {
            s.srs = geographicWgs84();
            s.notes.push_back("its axes are in degrees, taken as WGS 84");
        } else if (!s.srs) {
            s.notes.push_back("no coordinate system: its units are taken as metres");
        }
    }
    // The transform gives x, the longitude, first. Without this a system such as EPSG:4326 would
    // expect latitude first and coordinates would be swapped.
    if (s.srs) OSRSetAxisMappingStrategy(s.srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    s.geographic = s.srs && OSRIsGeographic(s.srs.get());
    if (s.srs) {
        OGRErr err = OGRERR_NONE;
        const double radius = OSRGetSemiMajor(s.srs.get(), &err);
        // When the system yields no usable ellipsoid, bodyRadius and earth stay as HeightSource
        // starts them.
        if (err == OGRERR_NONE && radius > 0 && std::isfinite(radius)) {
            s.bodyRadius = radius;
            s.earth = std::fabs(radius / EarthRadius - 1) <= EarthSlack;
            if (!s.earth)
                s.notes.push_back("on a body of " + number(radius / 1000) +
                                  " km radius, not the Earth");
        }
    }
    if (!s.picture)
        if (const std::string why = checkGeoTransform(s.gt, s.width, s.height, s.geographic);
            !why.empty())
            return why;
    s.wrapsAround = goesRound(s);

    GDALRasterBandH band = GDALGetRasterBand(ds, bandNumber);
    // GDAL reports scale 1 and offset 0 for a band that sets neither, so no success flag is asked
    // for.
    const double scale = GDALGetRasterScale(band, nullptr);
    const double offset = GDALGetRasterOffset(band, nullptr);
    if (!std::isfinite(scale) || scale == 0)
        return "its band's scale is " + number(scale) + ", which gives no heights";
    if (!std::isfinite(offset))
        return "its band's offset is " + number(offset) + ", which gives no heights";
    const std::string unit = GDALGetRasterUnitType(band);
    const UnitFactor* factor = unitNamed(unit);
    if (!factor)
        s.warnings.push_back("its heights are in \"" + unit +
                             "\", which is no unit known here; taken as metres");
    const double metres = factor ? factor->metres : 1.0;
    if (metres != 1.0) s.notes.push_back("heights in " + unit + " made metres");
    // A height in metres is (raw * scale + offset) * metres, so the unit goes into both. With
    // scale 0.1, offset 100 and feet, they become 0.03048 and 30.48: raw 50 gives 32.004 m, which
    // is 105 feet.
    s.heightScale = scale * metres;
    s.heightOffset = offset * metres;
    return "";
}

bool sameSrs(OGRSpatialReferenceH a, OGRSpatialReferenceH b) {
    // Two missing systems count as the same, one missing does not; OSRIsSame gets only real ones.
    if (!a || !b) return !a && !b;
    return OSRIsSame(a, b);
}

// Collects what GDAL warns while it joins the parts (a part it skips).
void collectWarnings(CPLErr level, CPLErrorNum, const char* message) {
    if (level < CE_Warning) return;
    auto* list = static_cast<std::vector<std::string>*>(CPLGetErrorHandlerUserData());
    list->push_back(message);
}

// Needs at least two parts, the first already described into s. Checks come before building, so
// that a mismatch is told with the file's name.
std::string join(std::vector<Named>& parts, int bandNumber, HeightSource& s,
                 std::string& failedName) {
    const HeightSource& first = s;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        HeightSource other;
        failedName = parts[i].name;
        if (std::string why = describe(parts[i].dataset.get(), bandNumber, other); !why.empty())
            return why;
        if (other.picture)
            return "it has no georeferencing, so it cannot be joined with " + parts[0].name;
        if (!sameSrs(other.srs.get(), first.srs.get()))
            return "its coordinate system is not that of " + parts[0].name +
                   "; gdalwarp them into one first";
        // The mosaic is read with the first part's single scale and offset, so a tile in feet
        // cannot join tiles in metres.
        if (other.heightScale != first.heightScale || other.heightOffset != first.heightOffset)
            return "its heights are scaled otherwise than those of " + parts[0].name;
    }
    failedName = parts[0].name;
    if (first.picture)
        return "it has no georeferencing, so it cannot be joined with " + parts[1].name;
    for (const Named& p : parts) {
        double gt[6];
        // A part without a transform of its own has no rotation to check.
        if (GDALGetGeoTransform(p.dataset.get(), gt) == CE_None && (gt[2] != 0 || gt[4] != 0)) {
            failedName = p.name;
            return "its georeferencing is rotated, which a mosaic cannot take; turn it north-up "
                   "with gdalwarp";
        }
    }
    std::vector<GDALDatasetH> handles;
    // The handles are borrowed from parts. Where files overlap, GDAL takes the samples of the one
    // later in this list.
    for (const Named& p : parts) handles.push_back(p.dataset.get());
    // Only the wanted band goes into the mosaic, where it becomes band 1.
    Arguments args{"-b", std::to_string(bandNumber)};
    GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(args.list, nullptr);
    std::vector<std::string> warnings;
    // The handler writes into the local list, so it must be popped before this function returns.
    CPLPushErrorHandlerEx(collectWarnings, &warnings);
    int usageError = 0;
    s.mosaic.reset(GDALBuildVRT("", static_cast<int>(handles.size()), handles.data(), nullptr,
                                options, &usageError));
    CPLPopErrorHandler();
    GDALBuildVRTOptionsFree(options);
    if (!s.mosaic)
        return warnings.empty() ? "GDAL cannot join the files"
                                : "GDAL cannot join the files (" + warnings.back() + ")";
    // GDAL can skip a file with a mere warning and still return a mosaic, which would leave a hole
    // in the ground. Any warning therefore refuses the whole join.
    if (!warnings.empty()) {
        s.mosaic.reset();
        return "GDAL leaves a file out of the mosaic (" + warnings.front() + ")";
    }
    return "";
}

}  // namespace

std::string checkGeoTransform(const double* gt, int width, int height, bool geographic) {
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(gt[i]))
            return "its georeferencing holds " + number(gt[i]) + ", which places no sample";
    // The determinant is the area of one sample's parallelogram, right for rotated rasters too,
    // and its root is the side of a square as large. Steps of 0.1 and -0.1 give 0.01 and so 0.1;
    // parallel axes give 0.
    const double area = std::fabs(gt[1] * gt[5] - gt[2] * gt[4]);
    const double size = std::sqrt(area);
    // Below a micrometre (or its share of a degree) a sample is no ground;
    // above a tenth of the Earth's round neither.
    const double smallest = geographic ? 1e-11 : 1e-6;
    const double largest = geographic ? 180.0 : 4e6;
    // Written as negated comparisons so that a NaN, from products that overflow, is refused as
    // well.
    if (!(size >= smallest) || !(size <= largest))
        return "its georeferencing puts samples " + number(size) +
               (geographic ? " degrees" : " units") + " apart, which is no ground";
    if (!geographic) return "";
    // Grids with samples centred on the poles reach half a sample past them: at one degree the
    // edge lies at 90.5, within the 92 allowed. Longitude and latitude are linear in column and
    // row, so their extremes lie at the corners and no other point needs a look.
    const double slack = 2 * size;
    for (const auto& [col, row] : std::array<std::pair<double, double>, 4>{
             {{0, 0}, {0.0 + width, 0}, {0, 0.0 + height}, {0.0 + width, 0.0 + height}}}) {
        const double lon = gt[0] + col * gt[1] + row * gt[2];
        const double lat = gt[3] + col * gt[4] + row * gt[5];
        if (std::fabs(lat) > 90 + slack || std::fabs(lon) > 540)
            return "its corner at " + number(lon) + ", " + number(lat) +
                   " is no longitude and latitude, though its coordinate system is in degrees";
    }
    return "";
}

// Expects at least one name. The reason returned is empty on success, and failedName means
// something only when it is not.
std::string openHeightSource(const std::vector<std::string>& names, int band, HeightSource& source,
                             std::string& failedName) {
    std::vector<Named> parts;
    for (const std::string& name : names) {
        failedName = name;
        if (const std::string why = openOne(name, parts); !why.empty()) return why;
    }
    source.name = names.front();
    if (names.size() > 1) source.name += " and " + std::to_string(names.size() - 1) + " more";
    failedName = parts.front().name;
    if (const std::string why = describe(parts.front().dataset.get(), band, source); !why.empty())
        return why;
    if (parts.size() > 1) {
        if (const std::string why = join(parts, band, source, failedName); !why.empty()) return why;
        source.dataset = source.mosaic.get();
        source.band = GDALGetRasterBand(source.dataset, 1);
        source.width = GDALGetRasterXSize(source.dataset);
        source.height = GDALGetRasterYSize(source.dataset);
        GDALGetGeoTransform(source.dataset, source.gt);
        // Asked again for the whole: two halves of the world, each 180 degrees wide, go round only
        // once joined.
        source.wrapsAround = goesRound(source);
    } else {
        source.dataset = parts.front().dataset.get();
        source.band = GDALGetRasterBand(source.dataset, band);
    }
    // The mosaic reads from these datasets, and a single raster's handles point into its own, so
    // the source must own them as long as it is used. Moving the owners leaves the handles taken
    // above valid.
    for (Named& p : parts) source.parts.push_back(std::move(p.dataset));
    return "";
}
