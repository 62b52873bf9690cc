// scenegen: writes a complete input set for the renderer into a folder:
// "malli.bmp" and the seven surface images under "img/". The height map is
// generated from the seed, or imported from an elevation raster.
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/scenegen/scene_output.h"
#include "tools/scenegen/scenegen.h"
#ifdef SCENEGEN_HAS_GDAL
#include "tools/elevation/elevation_import.h"
#endif

namespace {

constexpr const char* Usage =
    "Usage: scenegen --out DIR [--seed N] [--heights FILE [--band N] [--bounds MINX MINY MAXX MAXY] "
    "[--range LOW HIGH]]";

constexpr const char* About =
    "Writes a scene for landscape into DIR: the height map malli.bmp (192 x 128)\n"
    "and the surface images img/rock.bmp, img/snow.bmp, img/rock_normal.bmp,\n"
    "img/snow_normal.bmp, img/mix_mask.bmp, img/rock_parallax.bmp and\n"
    "img/snow_parallax.bmp (256 x 256). The same seed always gives the same files;\n"
    "the default seed is 1. With --heights the height map comes from an elevation\n"
    "raster (any GDAL knows: GeoTIFF, .hgt, .asc, PNG, ...): north at the back,\n"
    "the highest ground darkest. Other files in DIR are left alone, and DIR changes\n"
    "only once the whole scene is written. Run landscape inside DIR to render it.\n";

struct Options {
    std::string out;
    std::uint64_t seed = 1;
    std::string heights;
    int band = 1;
    std::vector<double> bounds;
    std::vector<double> range;
};

// CLI11's usage line names no options; ours lists them.
struct UsageFormatter : CLI::Formatter {
    std::string make_usage(const CLI::App*, std::string) const override { return std::string(Usage) + "\n"; }
};

// Digits only, no sign, at most 2^64 - 1 (CLI11 would take "-1" and wrap it).
std::optional<std::uint64_t> parseSeed(const std::string& text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void defineOptions(CLI::App& app, Options& o) {
    auto formatter = std::make_shared<UsageFormatter>();
    formatter->column_width(40);
    app.formatter(formatter);
    app.add_option("--out", o.out, "The scene folder (made if missing)")
        ->option_text("DIR REQUIRED")
        ->required()
        ->check([](const std::string& s) { return s.empty() ? std::string("the folder name is empty") : ""; });
    app.add_option("--seed", o.seed, "Seed of the generated images (default 1)")
        ->option_text("N")
        ->check([](const std::string& s) {
            return parseSeed(s) ? std::string() : "the seed must be a whole number from 0 to 2^64 - 1";
        });
    CLI::Option* heights =
        app.add_option("--heights", o.heights, "Elevation raster for malli.bmp")->option_text("FILE");
    app.add_option("--band", o.band, "Band that holds the heights (default 1)")
        ->option_text("N")
        ->check(CLI::Range(1, 1 << 30))
        ->needs(heights);
    app.add_option("--bounds", o.bounds, "Window in the raster's coordinates (*)")
        ->option_text("MINX MINY MAXX MAXY")
        ->expected(4)
        ->needs(heights);
    app.add_option("--range", o.range, "Heights of the brightest and darkest byte (**)")
        ->option_text("LOW HIGH")
        ->expected(2)
        ->needs(heights);
    app.footer(
        "(*)  A raster without georeferencing counts columns and rows from its top\n"
        "     left corner. Default: the largest centred window whose ground is 3 : 2.\n"
        "(**) Heights outside are clamped. Default: the lowest and highest in the window.");
}

// Checks CLI11 cannot express; empty when the options are fine.
std::string checkOptions(const Options& o) {
    if (!o.bounds.empty() && (!(o.bounds[0] < o.bounds[2]) || !(o.bounds[1] < o.bounds[3])))
        return "--bounds: MINX must be below MAXX and MINY below MAXY";
    if (!o.range.empty() && !(o.range[0] < o.range[1])) return "--range: LOW must be below HIGH";
    return "";
}

int writeScene(const Options& options) {
    std::vector<SceneFile> files = makeScene(options.seed);
    std::string summary;
    if (!options.heights.empty()) {
#ifdef SCENEGEN_HAS_GDAL
        ElevationRequest request;
        request.path = options.heights;
        request.band = options.band;
        if (!options.bounds.empty())
            request.bounds = {options.bounds[0], options.bounds[1], options.bounds[2], options.bounds[3]};
        if (!options.range.empty()) request.range = {options.range[0], options.range[1]};
        request.progress = true;
        ElevationMap imported = importElevation(request);
        if (!imported.error.empty()) {
            std::cerr << imported.error << "\n";
            return 1;
        }
        for (const std::string& line : imported.warnings) std::cerr << line << "\n";
        files.front().picture = std::move(imported.map);
        summary = imported.summary;
#else
        std::cerr << "scenegen: " << options.heights
                  << ": this scenegen was built without GDAL and cannot read elevation rasters"
                     " (build it with GDAL, e.g. Debian's libgdal-dev, for --heights)\n";
        return 1;
#endif
    }
    if (const std::string error = saveScene(options.out, files); !error.empty()) {
        std::cerr << "scenegen: " << error << "\n";
        return 1;
    }
    if (!summary.empty()) std::cout << summary << "\n";
    std::cout << "Wrote the scene for seed " << options.seed << " to " << options.out << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(About, "scenegen");
    Options options;
    defineOptions(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "scenegen: " << e.what() << "\n" << Usage << "\n";
        return 2;
    }
    if (const std::string error = checkOptions(options); !error.empty()) {
        std::cerr << "scenegen: " << error << "\n" << Usage << "\n";
        return 2;
    }
    return writeScene(options);
}
