// Small elevation rasters written with GDAL for the import tests, and the
// pictures scenegen writes read back.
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
#include "tests/tools/scenegen_run.h"

struct Raster {
    int width = 0;
    int height = 0;
    std::function<double(int col, int row)> value;   // file columns and rows
    std::optional<std::array<double, 6>> transform;  // none: no georeferencing
    int epsg = 0;                                    // 0: no coordinate system, or srs
    std::string srs;                                 // any text GDAL's SetFromUserInput takes
    std::optional<double> noData;
    std::string type = "Float32";  // a GDAL data type name
    std::optional<double> scale;
    std::optional<double> offset;
    std::string unit;
    std::vector<std::string> options;  // creation options of the driver
};

// 192 x 128 samples of 100 m without a coordinate system: the map's own
// grid, one sample a cell.
Raster metreGrid(std::function<double(int col, int row)> value,
                 const std::string& type = "Float32");
// 192 x 128 16-bit samples without georeferencing, 200 c + 7 r: a picture
// rising to the right and towards the front.
Raster slopedPicture();

// scenegen with --map-size classic added: the classic import, 192 x 128 bytes.
ScenegenRun runClassicScenegen(const std::filesystem::path& dir, std::vector<std::string> args);

// Writes raster with the named GDAL driver (through an in-memory copy, as
// some drivers only copy).
void writeRaster(const std::filesystem::path& path, const std::string& driver,
                 const Raster& raster);

// A VRT of width x height samples over source (its first band), with the
// transform and coordinate system given as text: hostile values that no
// other driver would store.
void writeVrt(const std::filesystem::path& path, const std::filesystem::path& source,
              long long width, long long height, const std::string& transform,
              const std::string& srs, const std::string& extra = "");

// The grey bytes of a 192 x 128 height map, row 0 the top row of the
// picture; fails the test when a pixel is not grey.
std::vector<int> readHeightMap(const std::filesystem::path& path);

// A 24-bit picture as red, green, blue bytes, row 0 on top.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* at(int x, int y) const {
        return &bytes[3 * (static_cast<std::size_t>(width) * y + x)];
    }
};
Rgb readRgb(const std::filesystem::path& path);  // a bitmap, or any picture GDAL reads (a PNG)

// The 192 x 128 bytes expected for cell heights, high -> 0, low -> 255.
std::vector<int> expectedBytes(const std::function<double(int x, int z)>& height, double low,
                               double high);
