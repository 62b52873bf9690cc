#include "tests/tools/elevation/raster_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <gdal.h>
#include <ogr_srs_api.h>

namespace fs = std::filesystem;

void writeRaster(const fs::path& path, const std::string& driver, const Raster& raster) {
    GDALAllRegister();
    const GDALDataType type = GDALGetDataTypeByName(raster.type.c_str());
    GDALDatasetH mem =
        GDALCreate(GDALGetDriverByName("MEM"), "", raster.width, raster.height, 1, type, nullptr);
    ASSERT_NE(mem, nullptr);
    std::vector<double> values;
    for (int r = 0; r < raster.height; ++r)
        for (int c = 0; c < raster.width; ++c) values.push_back(raster.value(c, r));
    GDALRasterBandH band = GDALGetRasterBand(mem, 1);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, raster.width, raster.height, values.data(), raster.width,
                           raster.height, GDT_Float64, 0, 0),
              CE_None);
    if (raster.noData) GDALSetRasterNoDataValue(band, *raster.noData);
    if (raster.transform) {
        std::array<double, 6> gt = *raster.transform;
        GDALSetGeoTransform(mem, gt.data());
    }
    if (raster.epsg) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, raster.epsg);
        GDALSetSpatialRef(mem, srs);
        OSRDestroySpatialReference(srs);
    }
    GDALDatasetH file =
        GDALCreateCopy(GDALGetDriverByName(driver.c_str()), path.string().c_str(), mem, FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(file, nullptr) << CPLGetLastErrorMsg();
    GDALClose(file);
    GDALClose(mem);
}

std::vector<int> readHeightMap(const fs::path& path) {
    const Bytes file = readFile(path);
    std::vector<int> map;
    if (file.size() != 54 + 128 * 192 * 3) {
        ADD_FAILURE() << path << " has " << file.size() << " bytes";
        return map;
    }
    for (int z = 0; z < 128; ++z)
        for (int x = 0; x < 192; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(3 * (192 * (127 - z) + x));
            EXPECT_TRUE(file[at] == file[at + 1] && file[at] == file[at + 2]) << x << ", " << z;
            map.push_back(file[at]);
        }
    return map;
}

std::vector<int> expectedBytes(const std::function<double(int x, int z)>& height, double low, double high) {
    std::vector<int> bytes;
    for (int z = 0; z < 128; ++z)
        for (int x = 0; x < 192; ++x) {
            const double level = std::floor(255.0 * (high - height(x, z)) / (high - low) + 0.5);
            bytes.push_back(static_cast<int>(std::fmin(255.0, std::fmax(0.0, level))));
        }
    return bytes;
}

ScenegenRun runScenegen(const fs::path& dir, const std::vector<std::string>& args) {
    const TempDir errors;
    const fs::path errFile = errors.path / "stderr.txt";
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>\"$SCENEGEN_STDERR\"", scenegenBinary()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    const RunResult run = runProgram("sh", dir, shellArgs, {"SCENEGEN_STDERR=" + errFile.string()});
    std::ifstream in(errFile, std::ios::binary);
    return {run.status, run.output, std::string(std::istreambuf_iterator<char>(in), {})};
}

std::map<std::string, Bytes> snapshot(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).generic_string();
        files[name] = entry.is_regular_file() ? readFile(entry.path()) : Bytes{};
    }
    return files;
}
