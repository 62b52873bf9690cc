// Small elevation rasters written with GDAL for the import tests, the
// height map read back, and scenegen run with its standard error kept.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

struct Raster {
    int width = 0;
    int height = 0;
    std::function<double(int col, int row)> value;  // file columns and rows
    std::optional<std::array<double, 6>> transform;  // none: no georeferencing
    int epsg = 0;                                    // 0: no coordinate system
    std::optional<double> noData;
    std::string type = "Float32";  // a GDAL data type name
};

// Writes raster with the named GDAL driver (through an in-memory copy, as
// some drivers only copy).
void writeRaster(const std::filesystem::path& path, const std::string& driver, const Raster& raster);

// The grey bytes of a 192 x 128 height map, row 0 the top row of the
// picture; fails the test when a pixel is not grey.
std::vector<int> readHeightMap(const std::filesystem::path& path);

// The 192 x 128 bytes expected for cell heights, high -> 0, low -> 255.
std::vector<int> expectedBytes(const std::function<double(int x, int z)>& height, double low, double high);

struct ScenegenRun {
    int status = -1;
    std::string out;
    std::string err;
};

ScenegenRun runScenegen(const std::filesystem::path& dir, const std::vector<std::string>& args);

// Every file under dir with its bytes, to show that nothing changed.
std::map<std::string, Bytes> snapshot(const std::filesystem::path& dir);
