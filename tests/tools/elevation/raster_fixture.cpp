/*
 * Turns small descriptions of elevation rasters into files for the import tests, and reads
 * pictures back as flat vectors the tests can compare. A Raster goes through writeRaster, which
 * samples its value function into an in-memory dataset and has the chosen driver copy that to
 * disk; writeVrt writes XML text instead. In the other direction readHeightMap and readRgb return
 * samples row by row from the top, the order in which expectedBytes computes its values. Problems
 * are recorded as gtest failures, so a caller can still receive an empty result.
 */
#include "tests/tools/elevation/raster_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

namespace fs = std::filesystem;

Raster metreGrid(std::function<double(int col, int row)> value, const std::string& type) {
    Raster raster;
    raster.width = 192;
    raster.height = 128;
    // In GDAL's order: left edge, sample width, row skew, top edge, column skew, sample height.
    // The negative height makes rows run south, from y = 12800 down to 12800 - 128 * 100 = 0.
    raster.transform = {{0, 100, 0, 12800, 0, -100}};
    raster.type = type;
    raster.value = std::move(value);
    return raster;
}

Raster slopedPicture() {
    Raster raster;
    raster.width = 192;
    raster.height = 128;
    raster.type = "UInt16";
    // The largest sample, at column 191 and row 127, is 38200 + 889 = 39089, which fits 16 bits
    // unsigned.
    raster.value = [](int c, int r) { return 200.0 * c + 7.0 * r; };
    return raster;
}

ScenegenRun runClassicScenegen(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.end(), {"--map-size", "classic"});
    return runScenegen(dir, args);
}

// A failed ASSERT returns from this function only; the calling test carries on unless it checks
// for the failure itself.
void writeRaster(const fs::path& path, const std::string& driver, const Raster& raster) {
    GDALAllRegister();
    const GDALDataType type = GDALGetDataTypeByName(raster.type.c_str());
    GDALDatasetH mem =
        GDALCreate(GDALGetDriverByName("MEM"), "", raster.width, raster.height, 1, type, nullptr);
    ASSERT_NE(mem, nullptr);
    // Samples are gathered as doubles whatever the raster's type; GDALRasterIO converts them to
    // the band's type as it writes.
    std::vector<double> values;
    for (int r = 0; r < raster.height; ++r)
        for (int c = 0; c < raster.width; ++c) values.push_back(raster.value(c, r));
    GDALRasterBandH band = GDALGetRasterBand(mem, 1);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, raster.width, raster.height, values.data(),
                           raster.width, raster.height, GDT_Float64, 0, 0),
              CE_None);
    // These only describe the band. Scale and offset leave the samples as they are, so value gives
    // raw stored numbers, not scaled heights.
    if (raster.noData) GDALSetRasterNoDataValue(band, *raster.noData);
    if (raster.scale) GDALSetRasterScale(band, *raster.scale);
    if (raster.offset) GDALSetRasterOffset(band, *raster.offset);
    if (!raster.unit.empty()) GDALSetRasterUnitType(band, raster.unit.c_str());
    if (raster.transform) {
        std::array<double, 6> gt = *raster.transform;
        GDALSetGeoTransform(mem, gt.data());
    }
    if (raster.epsg || !raster.srs.empty()) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        // An EPSG code takes precedence; srs is used only when epsg is 0.
        if (raster.epsg)
            OSRImportFromEPSG(srs, raster.epsg);
        else
            OSRSetFromUserInput(srs, raster.srs.c_str());
        GDALSetSpatialRef(mem, srs);
        OSRDestroySpatialReference(srs);
    }
    char** options = nullptr;
    for (const std::string& o : raster.options) options = CSLAddString(options, o.c_str());
    // FALSE turns strict copying off, so a driver may adapt what its format cannot hold exactly
    // instead of refusing.
    GDALDatasetH file = GDALCreateCopy(GDALGetDriverByName(driver.c_str()), path.string().c_str(),
                                       mem, FALSE, options, nullptr, nullptr);
    CSLDestroy(options);
    ASSERT_NE(file, nullptr) << CPLGetLastErrorMsg();
    // Closing flushes the file to disk, so it has to happen before a test reads the path.
    GDALClose(file);
    GDALClose(mem);
}

void writeVrt(const fs::path& path, const fs::path& source, long long width, long long height,
              const std::string& transform, const std::string& srs, const std::string& extra) {
    std::ostringstream vrt;
    // The strings go in unescaped, so they must already be valid XML text. extra lands inside the
    // band element, ahead of the source.
    vrt << "<VRTDataset rasterXSize=\"" << width << "\" rasterYSize=\"" << height << "\">\n";
    if (!srs.empty()) vrt << "  <SRS>" << srs << "</SRS>\n";
    if (!transform.empty()) vrt << "  <GeoTransform>" << transform << "</GeoTransform>\n";
    vrt << "  <VRTRasterBand dataType=\"Float32\" band=\"1\">\n" << extra;
    if (!source.empty())
        vrt << "    <SimpleSource><SourceFilename relativeToVRT=\"0\">" << source.string()
            << "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>\n";
    vrt << "  </VRTRasterBand>\n</VRTDataset>\n";
    const std::string text = vrt.str();
    writeFile(path, Bytes(text.begin(), text.end()));
}

std::vector<int> readHeightMap(const fs::path& path) {
    const Bytes file = readFile(path);
    std::vector<int> map;
    // 54 bytes of header and three bytes a pixel make 73782. A row of 576 bytes is a multiple of
    // four, so the bitmap needs no padding.
    if (file.size() != 54 + 128 * 192 * 3) {
        ADD_FAILURE() << path << " has " << file.size() << " bytes";
        return map;
    }
    for (int z = 0; z < 128; ++z)
        for (int x = 0; x < 192; ++x) {
            // Bitmap rows are stored bottom up: the top row, z = 0, is the last in the file and
            // starts at 54 + 3 * 192 * 127 = 73206.
            const std::size_t at = 54 + static_cast<std::size_t>(3 * (192 * (127 - z) + x));
            EXPECT_TRUE(file[at] == file[at + 1] && file[at] == file[at + 2]) << x << ", " << z;
            map.push_back(file[at]);
        }
    return map;
}

Rgb readRgb(const fs::path& path) {
    GDALAllRegister();
    Rgb pic;
    GDALDatasetH ds = GDALOpen(path.string().c_str(), GA_ReadOnly);
    if (!ds) {
        ADD_FAILURE() << "cannot open " << path;
        return pic;
    }
    pic.width = GDALGetRasterXSize(ds);
    pic.height = GDALGetRasterYSize(ds);
    pic.bytes.resize(3 * static_cast<std::size_t>(pic.width) * pic.height);
    EXPECT_GE(GDALGetRasterCount(ds), 3);
    // Pixel-interleaved into our buffer, bands 1 to 3 (red, green, blue).
    int bands[3] = {1, 2, 3};
    // The spacings 3, 3 * width and 1 put band b of pixel (x, y) at 3 * (width * y + x) + b,
    // counting b from 0, the layout Rgb::at relies on.
    EXPECT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, pic.width, pic.height, pic.bytes.data(),
                                  pic.width, pic.height, GDT_Byte, 3, bands, 3, 3 * pic.width, 1),
              CE_None);
    GDALClose(ds);
    return pic;
}

std::vector<int> expectedBytes(const std::function<double(int x, int z)>& height, double low,
                               double high) {
    std::vector<int> bytes;
    for (int z = 0; z < 128; ++z)
        for (int x = 0; x < 192; ++x) {
            // Adding 0.5 before floor rounds to the nearest level. With low 0 and high 1000, a
            // height of 250 gives 191.25 and so 191. Heights outside the range are clamped: above
            // high to 0, below low to 255.
            const double level = std::floor(255.0 * (high - height(x, z)) / (high - low) + 0.5);
            bytes.push_back(static_cast<int>(std::fmin(255.0, std::fmax(0.0, level))));
        }
    return bytes;
}
