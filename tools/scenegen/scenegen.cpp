// scenegen: writes a complete input set for the renderer into a folder:
// "malli.bmp" and the seven surface images under "img/". The height map is
// generated from the seed, or imported from elevation rasters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/elevation/solar_position.h"
#include "tools/scenegen/scene_output.h"
#include "tools/scenes/numbers.h"
#include "tools/scenes/paths.h"
#include "tools/scenes/scene_surfaces.h"
#include "tools/scenes/scenes.h"
#ifdef SCENEGEN_HAS_GDAL
#include "tools/elevation/elevation_import.h"
#endif

namespace fs = std::filesystem;

namespace {

// The formatter puts this text at the head of --help, and main prints it after a refused command
// line. It is written by hand, so an option added to defineOptions shows up here only when it is
// added to this string as well.
constexpr const char* Usage =
    "Usage: scenegen --out DIR [--seed N] [--look LOOK] [--map-size WxH|classic] [--image-size "
    "WxH] [--heights FILE... [--band N] [--center LAT LON] [--width-km W] [--bounds MINX MINY MAXX "
    "MAXY [--bounds-srs SRS]] [--facing DIR] [--range LOW HIGH | --exaggeration F] [--sea-level "
    "H] [--snow-line METRES] [--colors FILE [--colors-bands R,G,B] [--colors-range LOW HIGH]] "
    "[--allow-outside] [--preview FILE.png] [--eye LAT LON [--eye-height M | --eye-altitude "
    "M] [--look-at LAT LON | --look-toward DEG [--look-pitch DEG]] [--fov DEG]] [--sun AZIMUTH "
    "ELEVATION | --sun-time YYYY-MM-DDTHH:MM+HH:MM]]";

constexpr const char* About =
    "Writes a scene for landscape into DIR: the height map malli.bmp (192 x 128)\n"
    "and the surface images img/rock.bmp, img/snow.bmp, img/rock_normal.bmp,\n"
    "img/snow_normal.bmp, img/mix_mask.bmp, img/rock_parallax.bmp and\n"
    "img/snow_parallax.bmp (256 x 256); or, with --map-size WxH, a fine scene:\n"
    "the 16-bit malli.png of W x H samples and the surface images as PNG files\n"
    "(img/rock.png, ...) of the map's size or --image-size. The same options\n"
    "always give the same files; the default seed is 1. With --heights the\n"
    "height map comes from elevation rasters (any GDAL knows: GeoTIFF, .hgt,\n"
    ".asc, PNG, netCDF, VRT, ...; several files or a folder are joined), a fine\n"
    "one at the data's own resolution unless --map-size says otherwise, framed\n"
    "on the ground with the facing direction at the back, the highest ground\n"
    "darkest; the surfaces fit the place, and the view given on the ground goes\n"
    "to view.txt. Other files in DIR are left alone, and DIR changes only once\n"
    "the whole scene is written. Run landscape inside DIR to render it.\n";

#ifndef SCENEGEN_HAS_GDAL
// Follows the name of the refused option and a colon, which is why it starts in lower case and
// carries no full stop.
constexpr const char* NoGdal =
    "real places (--heights, --colors and the options of a place and its view) are not in this "
    "build of scenegen, which was made without GDAL; it makes the scenes of a seed";
#endif

// The limits stand here as plain text, and again in the messages of the checks, while the checks
// themselves use MinMapSide, MaxMapSide, MinTextureSide and MaxTextureSide. A change to those
// constants needs all of these texts changed by hand.
constexpr const char* Footer =
    "Window: the largest centred one whose ground is 3 : 2, or --center with\n"
    "  --width-km (its depth is two thirds of it), or --bounds in the raster's\n"
    "  coordinates (columns and rows from the top left for a picture) or in\n"
    "  --bounds-srs (e.g. EPSG:4326). Outside the data the map is filled in; a\n"
    "  window more than half outside is refused unless --allow-outside (flat\n"
    "  there). A fine scene's map takes in the ground around the window that\n"
    "  its view shows, and view.txt frames the window: all four corners in the\n"
    "  picture, its centre in the middle.\n"
    "Heights: the map's lowest to highest over the whole range (0 to 32 scene\n"
    "  units of a fine map, 31 steps of a classic one), or true scale times\n"
    "  --exaggeration F (a unit or a step as high as a unit or a cell of the\n"
    "  ground is wide at F = 1), or --range LOW HIGH (others clamped).\n"
    "  --sea-level H makes the cells at or below H that the open sea reaches\n"
    "  flat water at H (closed basins below it stay land), and a flat water\n"
    "  surface the data holds (a lake at its own height) water too.\n"
    "Looks: alpine (rock and snow), temperate (forest and meadow), arid (rock\n"
    "  and sand); by default alpine where the place rises above its snow line\n"
    "  (--snow-line METRES, in any look; otherwise the climatic line of the\n"
    "  latitude), temperate elsewhere. --colors FILE drapes a raster's colours\n"
    "  (--colors-bands R,G,B; --colors-range LOW HIGH or L1,H1,...,H3 stretches\n"
    "  them, as it does any data beyond 8 bits from 2 to 98 %).\n"
    "--preview FILE.png (or .jpg): the place around the window, land tinted by\n"
    "  height and the water the scene paints blue, the window outlined in red,\n"
    "  the picture's footprint on the ground in cyan, the map in white and an\n"
    "  arrow to the facing; without --out it is all that is written.\n"
    "Sizes: a map from 2 to 16384 samples a side (classic: the 192 x 128\n"
    "  bitmap, a seed's default); with --heights by default about a sample of the\n"
    "  data a cell, 3 : 2, from 192 x 128 up to 4095 x 2730. Images from 16 to\n"
    "  8192 texels a side; by default the map's size, at most 8192 on the long side.\n"
    "View (view.txt, with --heights): --eye LAT LON stands --eye-height M above\n"
    "  the ground (default 2) or at --eye-altitude M; it looks at the ground of\n"
    "  --look-at LAT LON or --look-toward DEG from true north (by default the\n"
    "  facing), level or --look-pitch DEG up; --fov DEG across (default 72, and\n"
    "  60 for the view that frames the window). The\n"
    "  sun: --sun AZIMUTH ELEVATION in degrees, or --sun-time, where the sun\n"
    "  stands then (e.g. 2024-06-21T19:30+02:00); its elevation is kept as an\n"
    "  angle whatever the vertical exaggeration.\n";

// CLI11 writes into these fields through references taken in defineOptions. An empty string or
// vector means the option was not given. A number has no such mark, since 0 can be a real value (a
// sea level of 0), so for most of the numbers Given has to be asked before the field is read.
struct Options {
    std::string out;
    std::uint64_t seed = 1;
    std::vector<std::string> heights;
    int band = 1;
    std::vector<double> bounds;
    std::string boundsSrs;
    std::vector<double> center;
    double widthKm = 0;
    // The default is a text that parseFacing reads as 0, so the facing always has a value and
    // needs no entry in Given.
    std::string facing = "N";
    std::vector<double> range;
    double exaggeration = 0;
    double seaLevel = 0;
    double snowLine = 0;
    std::string colors;
    std::string colorsBands;
    // Kept as text because one argument may hold several numbers joined by commas;
    // parseColorsRange takes them apart after parsing.
    std::vector<std::string> colorsRange;
    std::string look;
    std::string preview;
    std::string mapSize;
    std::string imageSize;
    std::vector<double> eye;
    double eyeHeight = 0;
    double eyeAltitude = 0;
    std::vector<double> lookAt;
    double lookToward = 0;
    // Read without asking whether it was given: 0 is level, which is also the default.
    double lookPitch = 0;
    double fov = 0;
    std::vector<double> sun;
    std::string sunTime;
    bool allowOutside = false;
};

// What was given, as CLI11 knows it.
struct Given {
    // The app owns the options these point to, so they are of use only while it lives. Testing the
    // option itself, as in *g.out, tells whether it was on the command line; the pointer is not
    // null in either case once defineOptions has run.
    CLI::Option* out = nullptr;
    CLI::Option* heights = nullptr;
    CLI::Option* widthKm = nullptr;
    CLI::Option* exaggeration = nullptr;
    CLI::Option* seaLevel = nullptr;
    CLI::Option* snowLine = nullptr;
    CLI::Option* look = nullptr;
    CLI::Option* preview = nullptr;
    CLI::Option* imageSize = nullptr;
    CLI::Option* eyeHeight = nullptr;
    CLI::Option* eyeAltitude = nullptr;
    CLI::Option* lookToward = nullptr;
    CLI::Option* fov = nullptr;
};

// CLI11's usage line names no options; ours lists them.
struct UsageFormatter : CLI::Formatter {
    std::string make_usage(const CLI::App*, std::string) const override {
        return std::string(Usage) + "\n";
    }
};

// Digits only, no sign, at most 2^64 - 1 (CLI11 would take "-1" and wrap it).
std::optional<std::uint64_t> parseSeed(const std::string& text) {
    // 2^64 - 1 is 18446744073709551615, which has 20 digits, so longer text is refused at once,
    // even when the extra digits are leading zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, because afterwards an overflow would already have
        // wrapped. With value 1844674407370955161 the digit 5 passes, as (UINT64_MAX - 5) / 10 is
        // that same number, while for the digit 6 the quotient is one less and the text is
        // refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The whole text must be a number: "12km" fails because strtod stops at the k. Empty text is
// turned away first, since strtod would return 0 for it with end already at the terminator. The
// test for finite values refuses "inf" and "nan", and "1e999", which overflows to infinity.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Facing: one of the eight compass points, in either case, or degrees
// clockwise from north.
std::optional<double> parseFacing(const std::string& text) {
    constexpr std::pair<const char*, double> Compass[] = {{"N", 0},    {"NE", 45}, {"E", 90},
                                                          {"SE", 135}, {"S", 180}, {"SW", 225},
                                                          {"W", 270},  {"NW", 315}};
    // Only the copy is put in upper case, so "ne" matches NE while the number parser below still
    // sees the text as given. The cast to unsigned char is needed because toupper is undefined for
    // negative char values.
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& [name, degrees] : Compass)
        if (upper == name) return degrees;
    // Degrees are not brought into 0 to 360: "-90" gives -90 and "450" gives 450, so callers must
    // cope with any finite angle.
    return parseNumber(text);
}

// "WxH" with each side from low to high.
std::optional<std::array<int, 2>> parseSize(const std::string& text, int low, int high) {
    // Splits at the first x, which must be lower case: "192x128" gives "192" and "128". In "1x2x3"
    // the second part is "2x3", which parseSeed refuses, so no extra check for a second x is
    // needed.
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const std::optional<std::uint64_t> w = parseSeed(text.substr(0, x));
    const std::optional<std::uint64_t> h = parseSeed(text.substr(x + 1));
    // Compares in 64 bits, before the narrowing to int below, so a side such as 4294967298 is
    // refused rather than wrapped to 2. Both limits must be non-negative for the casts to hold.
    auto fits = [&](std::optional<std::uint64_t> n) {
        return n && *n >= static_cast<std::uint64_t>(low) && *n <= static_cast<std::uint64_t>(high);
    };
    if (!fits(w) || !fits(h)) return std::nullopt;
    return std::array<int, 2>{static_cast<int>(*w), static_cast<int>(*h)};
}

// Comma-separated numbers, each finite.
std::optional<std::vector<double>> parseList(const std::string& text) {
    std::vector<double> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // At the last number comma is npos, and npos - start is still at least the length of what
        // remains, so substr takes the rest. Empty text, "1,,2" and "1," all fail, because each
        // leaves an empty piece that parseNumber refuses.
        const std::optional<double> v = parseNumber(text.substr(start, comma - start));
        if (!v) return std::nullopt;
        values.push_back(*v);
        if (comma == std::string::npos) return values;
        start = comma + 1;
    }
}

// One or three band numbers.
std::optional<std::vector<int>> parseBands(const std::string& text) {
    const std::optional<std::vector<double>> list = parseList(text);
    if (!list || (list->size() != 1 && list->size() != 3)) return std::nullopt;
    std::vector<int> bands;
    for (const double b : *list) {
        // The values come as doubles, so whole numbers are picked out by comparing with floor: 2.5
        // is refused. The limits are tested before the cast, which keeps it within int.
        if (!(b >= 1 && b <= 65535 && b == std::floor(b))) return std::nullopt;
        bands.push_back(static_cast<int>(b));
    }
    return bands;
}

// --colors-range: LOW HIGH, or LOW,HIGH, or a pair for each band; each low below its high.
std::optional<std::vector<double>> parseColorsRange(const std::vector<std::string>& values) {
    // Pools the numbers of all arguments, then judges their count. "0 100" arrives as two
    // arguments and "0,100" as one, and both give the pair 0, 100.
    std::vector<double> range;
    for (const std::string& v : values) {
        const std::optional<std::vector<double>> list = parseList(v);
        if (!list) return std::nullopt;
        range.insert(range.end(), list->begin(), list->end());
    }
    // Six numbers must come as one argument: "1,2" followed by "3,4,5,6" adds up to six but is
    // refused, as two arguments can only be LOW and HIGH. An empty input is refused too, and
    // writeScene turns that into an empty list.
    if ((range.size() != 2 && range.size() != 6) || (values.size() == 2 && range.size() != 2))
        return std::nullopt;
    // Steps through the pairs (0,1), (2,3), (4,5); a low equal to its high is refused as well.
    for (std::size_t i = 0; i < range.size(); i += 2)
        if (!(range[i] < range[i + 1])) return std::nullopt;
    return range;
}

// A preview is a PNG or a JPEG picture, as its name ends.
bool previewEnding(const std::string& name) {
    // Takes the text from the last dot on, or nothing when there is no dot. "a.PNG" gives ".png"
    // and passes, while "dir.png/place" gives ".png/place" and does not.
    std::string end = name.substr(
        name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.'));
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".png" || end == ".jpg" || end == ".jpeg";
}

// parseLook casts an index of this array to Look, so the order here must be the order of the
// enum's values.
constexpr const char* LookNames[] = {"alpine", "temperate", "arid"};

// Matches the lower-case names exactly. An empty text gives nullopt, which stands for an option
// not given: seedScene then takes alpine, and an import gets no look set.
std::optional<Look> parseLook(const std::string& text) {
    for (int i = 0; i < 3; ++i)
        if (text == LookNames[i]) return static_cast<Look>(i);
    return std::nullopt;
}

// A validator that takes every value for which ok holds, or says why not.
template <class Ok>
std::function<std::string(const std::string&)> valueCheck(Ok ok, std::string why) {
    // CLI11 reads an empty return as accepted and anything else as the reason for refusal. The
    // lambda copies ok and why because the option keeps it long after this call returns. Reasons
    // start with "takes" so that ownWords can join them to the option's name.
    return [ok, why](const std::string& s) {
        return ok(s) ? std::string() : why + ", not " + (s.empty() ? "\"\"" : s);
    };
}

// CLI11 runs the check on each value by itself, so --center tests the latitude and the longitude
// in turn. It sees the text before conversion, which keeps "nan" and "inf" out of the fields and
// lets checkOptions compare plain numbers.
auto numberCheck() {
    return valueCheck([](const std::string& s) { return parseNumber(s).has_value(); },
                      "takes a finite number");
}

// Ties each option to its field in o, so both app and o must stay where they are until parsing is
// done. An option that others need or exclude is defined before them, since needs and excludes
// take its pointer. Rules that hold between options sit here when CLI11 can state them, and in
// checkOptions when they depend on values.
Given defineOptions(CLI::App& app, Options& o) {
    auto formatter = std::make_shared<UsageFormatter>();
    formatter->column_width(40);
    app.formatter(formatter);
    app.set_version_flag("--version", std::string("scenegen ") + LANDSCAPE_VERSION);
    Given g;
    // Not marked as required, because --preview may stand alone; checkOptions demands one of the
    // two.
    g.out = app.add_option("--out", o.out, "The scene folder (made if missing)")
                ->option_text("DIR")
                ->check([](const std::string& s) {
                    return s.empty() ? std::string("the folder name is empty") : "";
                });
    app.add_option("--seed", o.seed, "Seed of the generated images (default 1)")
        ->option_text("N")
        ->check(valueCheck([](const std::string& s) { return parseSeed(s).has_value(); },
                           "takes a whole number from 0 to 2^64 - 1"));
    g.look = app.add_option("--look", o.look, "alpine, temperate or arid")
                 ->option_text("LOOK")
                 ->check(valueCheck([](const std::string& s) { return parseLook(s).has_value(); },
                                    "takes alpine, temperate or arid"));
    app.add_option("--map-size", o.mapSize, "The height map's samples, or classic")
        ->option_text("WxH|classic")
        ->check(valueCheck(
            [](const std::string& s) {
                return s == "classic" || parseSize(s, MinMapSide, MaxMapSide).has_value();
            },
            "takes WxH with each side from 2 to 16384, or classic"));
    g.imageSize = app.add_option("--image-size", o.imageSize, "The surface images' texels")
                      ->option_text("WxH")
                      ->check(valueCheck(
                          [](const std::string& s) {
                              return parseSize(s, MinTextureSide, MaxTextureSide).has_value();
                          },
                          "takes WxH with each side from 16 to 8192"));
    // Every option defined below needs this one, directly or through another: --look-pitch needs
    // --look-toward, which needs --eye, which needs --heights. A scene made from a seed therefore
    // refuses all of them.
    g.heights = app.add_option("--heights", o.heights, "Elevation rasters or folders of them")
                    ->option_text("FILE...")
                    ->check([](const std::string& s) {
                        return s.empty()
                                   ? std::string("a file name is empty (an unset shell variable?)")
                                   : "";
                    });
    app.add_option("--band", o.band, "Band that holds the heights (default 1)")
        ->option_text("N")
        ->check(valueCheck(
            [](const std::string& s) {
                const std::optional<std::uint64_t> n = parseSeed(s);
                // The upper limit 2^30 fits the int field, so the conversion CLI11 does afterwards
                // cannot overflow.
                return n && *n >= 1 && *n <= (1u << 30);
            },
            "takes a band number from 1 to 1073741824"))
        ->needs(g.heights);
    CLI::Option* center =
        app.add_option("--center", o.center, "Latitude and longitude of the window's centre")
            ->option_text("LAT LON")
            ->expected(2)
            ->check(numberCheck())
            ->needs(g.heights);
    g.widthKm = app.add_option("--width-km", o.widthKm, "Width of the window on the ground")
                    ->option_text("W")
                    ->check(numberCheck())
                    ->needs(g.heights);
    // A window is given either by its centre and width or by its bounds, and never by both, so
    // nothing later has to choose between them.
    CLI::Option* bounds = app.add_option("--bounds", o.bounds, "Window in the raster's coordinates")
                              ->option_text("MINX MINY MAXX MAXY")
                              ->expected(4)
                              ->check(numberCheck())
                              ->needs(g.heights)
                              ->excludes(center)
                              ->excludes(g.widthKm);
    app.add_option("--bounds-srs", o.boundsSrs, "Coordinate system of --bounds")
        ->option_text("SRS")
        ->needs(bounds);
    // Has its own message instead of valueCheck's, because the refused value stands in the middle
    // of the sentence. It still starts with "takes", which ownWords looks for.
    app.add_option("--facing", o.facing,
                   "N, NE, E, ... or degrees: the direction at the back (default N)")
        ->option_text("DIR")
        ->check([](const std::string& s) {
            return parseFacing(s)
                       ? std::string()
                       : "takes N, E, S, W or degrees clockwise from north, not " +
                             (s.empty() ? std::string("\"\"") : s) + " (NE, SE, SW and NW too)";
        })
        ->needs(g.heights);
    CLI::Option* range = app.add_option("--range", o.range, "Heights at the bottom and the top")
                             ->option_text("LOW HIGH")
                             ->expected(2)
                             ->check(numberCheck())
                             ->needs(g.heights);
    // Both this and --range fix the vertical scale, so only one may be given; with neither, both
    // stay unset in the request.
    g.exaggeration = app.add_option("--exaggeration", o.exaggeration, "True scale times F")
                         ->option_text("F")
                         ->check(numberCheck())
                         ->needs(g.heights)
                         ->excludes(range);
    g.seaLevel = app.add_option("--sea-level", o.seaLevel, "Cells at or below H are sea")
                     ->option_text("H")
                     ->check(numberCheck())
                     ->needs(g.heights);
    g.snowLine = app.add_option("--snow-line", o.snowLine, "Snow above this height")
                     ->option_text("METRES")
                     ->check(numberCheck())
                     ->needs(g.heights);
    CLI::Option* colors =
        app.add_option("--colors", o.colors, "A raster of colours to drape over the ground")
            ->option_text("FILE")
            ->check([](const std::string& s) {
                return s.empty() ? std::string("the file name is empty") : "";
            })
            ->needs(g.heights);
    app.add_option("--colors-bands", o.colorsBands, "Its bands for red, green and blue")
        ->option_text("R,G,B")
        ->check(valueCheck([](const std::string& s) { return parseBands(s).has_value(); },
                           "takes one or three band numbers from 1 to 65535, as 3,2,1"))
        ->needs(colors);
    // Has no check of its own: a validator sees one argument at a time, while LOW and HIGH may be
    // two arguments that must be compared. checkOptions does it once all values are in.
    app.add_option("--colors-range", o.colorsRange, "Its values stretched over the bytes")
        ->option_text("LOW HIGH|L1,H1,L2,H2,L3,H3")
        ->expected(1, 2)
        ->needs(colors);
    g.preview = app.add_option("--preview", o.preview, "A picture of the place around the window")
                    ->option_text("FILE.png")
                    ->check([](const std::string& s) {
                        return s.empty() ? std::string("the file name is empty") : "";
                    })
                    ->needs(g.heights);
    app.add_flag("--allow-outside", o.allowOutside,
                 "Render a window mostly outside the data, flat there")
        ->option_text(" ")
        ->needs(g.heights);
    CLI::Option* eye = app.add_option("--eye", o.eye, "Latitude and longitude of the eye")
                           ->option_text("LAT LON")
                           ->expected(2)
                           ->check(numberCheck())
                           ->needs(g.heights);
    g.eyeHeight = app.add_option("--eye-height", o.eyeHeight, "The eye's metres above the ground")
                      ->option_text("M")
                      ->check(numberCheck())
                      ->needs(eye);
    // The height above the ground and the altitude both place the eye vertically, so CLI11 accepts
    // only one of them.
    g.eyeAltitude =
        app.add_option("--eye-altitude", o.eyeAltitude, "The eye's metres above sea level")
            ->option_text("M")
            ->check(numberCheck())
            ->needs(eye)
            ->excludes(g.eyeHeight);
    CLI::Option* lookAt = app.add_option("--look-at", o.lookAt, "Where the eye looks")
                              ->option_text("LAT LON")
                              ->expected(2)
                              ->check(numberCheck())
                              ->needs(eye);
    g.lookToward = app.add_option("--look-toward", o.lookToward, "The azimuth the eye looks in")
                       ->option_text("DEG")
                       ->check(numberCheck())
                       ->needs(eye)
                       ->excludes(lookAt);
    // Since this needs --look-toward, and that excludes --look-at, a pitch can never be combined
    // with a target on the ground.
    app.add_option("--look-pitch", o.lookPitch, "Degrees up from level")
        ->option_text("DEG")
        ->check(numberCheck())
        ->needs(g.lookToward);
    g.fov =
        app.add_option("--fov", o.fov,
                       "Horizontal field of view (default 72 from --eye, 60 framing the window)")
            ->option_text("DEG")
            ->check(numberCheck())
            ->needs(g.heights);
    CLI::Option* sun = app.add_option("--sun", o.sun, "The sun's azimuth and elevation")
                           ->option_text("AZIMUTH ELEVATION")
                           ->expected(2)
                           ->check(numberCheck())
                           ->needs(g.heights);
    // julianDayOf only judges the text here; viewOf calls it again for the value.
    app.add_option("--sun-time", o.sunTime, "The sun where it stands at that moment")
        ->option_text("YYYY-MM-DDTHH:MM+HH:MM")
        ->check(valueCheck([](const std::string& s) { return julianDayOf(s).has_value(); },
                           "takes a moment as YYYY-MM-DDTHH:MM+HH:MM (or -HH:MM, or Z)"))
        ->needs(g.heights)
        ->excludes(sun);
#ifdef SCENEGEN_HAS_GDAL
    app.footer(Footer);
#else
    app.footer(std::string(Footer) +
               "This build of scenegen was made without GDAL: real places (--heights,\n"
               "  --colors and the options of a place and its view) are not in it.\n");
#endif
    return g;
}

// Checks CLI11 cannot express; empty when the options are fine.
std::string checkOptions(const Options& o, const Given& g) {
    // Runs after a successful parse and returns the first failure found. --preview needs
    // --heights, so a run without --out is always one with elevation rasters.
    if (!*g.out && !*g.preview)
        return "--out DIR is required (or --preview FILE.png alone for a dry run)";
    if (*g.preview && !previewEnding(o.preview))
        return "--preview: the preview is a PNG or a JPEG picture, so its name ends in .png, .jpg "
               "or .jpeg, not " +
               o.preview;
    // The order is MINX MINY MAXX MAXY, hence 0 with 2 and 1 with 3. Equal sides are refused too,
    // as the window would have no area.
    if (!o.bounds.empty() && (!(o.bounds[0] < o.bounds[2]) || !(o.bounds[1] < o.bounds[3])))
        return "--bounds: MINX must be below MAXX and MINY below MAXY";
    if (!o.center.empty() && !(std::fabs(o.center[0]) <= 90))
        return "--center: the latitude must lie from -90 to 90, not " + number(o.center[0]);
    if (!o.center.empty() && !(std::fabs(o.center[1]) <= 180))
        return "--center: the longitude must lie from -180 to 180, not " + number(o.center[1]);
    if (*g.widthKm && !(o.widthKm > 0 && o.widthKm <= 20000))
        return "--width-km: the width must be above 0 and at most 20000 km";
    if (!o.range.empty() && !(o.range[0] < o.range[1])) return "--range: LOW must be below HIGH";
    // Two finite ends can still lie an infinite span apart: from -1e308 to 1e308 is 2e308, which
    // is more than a double holds.
    if (!o.range.empty() && !std::isfinite(o.range[1] - o.range[0]))
        return "--range: the span from LOW to HIGH must be a finite number of metres, not " +
               number(o.range[1] - o.range[0]);
    if (*g.exaggeration && !(o.exaggeration > 0 && o.exaggeration <= 1e6))
        return "--exaggeration: F must be above 0 and at most 1000000";
    if (!o.colorsRange.empty() && !parseColorsRange(o.colorsRange))
        return "--colors-range takes LOW HIGH or L1,H1,L2,H2,L3,H3, each low below its high";
    // With no --map-size a seed's scene is classic but one from --heights is fine. So --image-size
    // alone is accepted with --heights and refused without it.
    const bool classic = o.mapSize == "classic" || (o.mapSize.empty() && o.heights.empty());
    if (*g.imageSize && classic)
        return "--image-size: a classic scene's images are 256 x 256; give --map-size WxH too";
    if (!o.eye.empty() && !(std::fabs(o.eye[0]) <= 90 && std::fabs(o.eye[1]) <= 180))
        return "--eye: the latitude must lie from -90 to 90 and the longitude from -180 to 180";
    if (!o.lookAt.empty() && !(std::fabs(o.lookAt[0]) <= 90 && std::fabs(o.lookAt[1]) <= 180))
        return "--look-at: the latitude must lie from -90 to 90 and the longitude from -180 to "
               "180";
    // Needs no test of whether it was given, since the default 0 passes. Straight up and straight
    // down are refused.
    if (!(std::fabs(o.lookPitch) < 90))
        return "--look-pitch: the pitch must lie between -90 and 90 degrees";
    if (*g.fov && !(o.fov >= 1 && o.fov <= 179))
        return "--fov: the field of view must lie from 1 to 179 degrees";
    // Only the word classic counts here: --fov needs --heights, and with those an absent map size
    // means a fine scene.
    if (*g.fov && o.eye.empty() && o.mapSize == "classic")
        return "--fov: a classic scene is seen by the renderer's classic view; give --eye too";
    // A sun on the horizon is refused, because the elevation must be above 0. The azimuth may be
    // any finite number.
    if (!o.sun.empty() && !(o.sun[1] > 0 && o.sun[1] <= 90))
        return "--sun: the elevation must lie above 0 and at most 90 degrees";
    const double facing = parseFacing(o.facing).value_or(0);
    // Whole quarter turns pass however they are written: 450 and -90 both leave 0, while 45 leaves
    // 45 and is refused.
    if (!o.bounds.empty() && std::fmod(facing, 90.0) != 0)
        return "--facing: with --bounds the facing is N, E, S or W";
#ifdef SCENEGEN_HAS_GDAL
    // Reads the coordinate system only to see whether GDAL understands it, so that a misspelt one
    // ends as a usage error before any raster is opened. The result is dropped, and the request
    // later carries the text itself.
    if (!o.boundsSrs.empty()) {
        const Srs srs(OSRNewSpatialReference(nullptr));
        const QuietGdal quiet;
        if (OSRSetFromUserInput(srs.get(), o.boundsSrs.c_str()) != OGRERR_NONE)
            return "--bounds-srs: GDAL cannot read the coordinate system " + o.boundsSrs;
    }
#endif
    return "";
}

// The number of single letters to insert, delete or replace to turn a into b, computed with one
// row of the usual table. The row starts as the distances from an empty a, so row[j] is j. "--sed"
// and "--seed" are 1 apart.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the entry up and to the left, which the next line or the previous step of the
        // inner loop overwrites in the row.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // At this point row[j] still belongs to the previous letter of a (a deletion), row[j -
            // 1] already to this one (an insertion), and diagonal is a replacement, free when the
            // letters are equal. Changing the order of these lines would mix the two rows.
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// An argument CLI11 did not take: the nearest option's name, if one is near.
std::string unexpected(const CLI::App& app, const std::vector<std::string>& extras) {
    if (extras.empty()) return "unexpected arguments";
    const std::string& first = extras.front();
    if (first.empty() || first[0] != '-')
        return "the value " + first + " belongs to no option (scenegen --help lists them)";
    // Drops a value attached with =, so that "--sed=5" is compared as "--sed"; without a = the
    // whole word stays.
    const std::string name = first.substr(0, first.find('='));
    std::string nearest;
    // Set one above the largest distance still taken as a typing slip, because the loop asks for
    // less than best. "--sed" has 5 characters, 5 / 3 is 1, so the limit is 3 and best starts at
    // 4; a name of 15 characters may be 5 away. Among equally near names the first one wins.
    std::size_t best = std::max<std::size_t>(3, name.size() / 3) + 1;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& n : option->get_lnames()) {
            const std::size_t d = editDistance(name, "--" + n);
            if (d < best) {
                best = d;
                nearest = "--" + n;
            }
        }
    }
    return "there is no option " + name +
           (nearest.empty() ? " (scenegen --help lists them)" : "; did you mean " + nearest + "?");
}

// CLI11's messages in our words where they are its own.
std::string ownWords(const CLI::App& app, const CLI::ParseError& e) {
    // An extra argument is handled first, since its message is built from what the parser left
    // over and not from the exception's text.
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) return unexpected(app, app.remaining());
    const std::string text = e.what();
    std::smatch m;
    // Our validators' reasons read on from the option's name.
    if (dynamic_cast<const CLI::ValidationError*>(&e) &&
        std::regex_search(text, m, std::regex("^(--[a-z-]+): takes ")))
        return m[1].str() + text.substr(static_cast<std::size_t>(m[1].length()) + 1);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) &&
        std::regex_search(text, m, std::regex("^(--[a-z-]+): "))) {
        // Finds the option behind the name so its expected count and value text can be quoted. If
        // there is none, CLI11's own message is returned at the end.
        const CLI::Option* option = app.get_option_no_throw(m[1].str());
        if (option) {
            const int wanted = option->get_items_expected_min();
            // For --center with one value this gives "--center takes 2 values (LAT LON), not 1",
            // provided CLI11's text tells how many it received. The name is put into said before
            // the next search, because that search fills m anew.
            std::string said = m[1].str() + " takes " +
                               (wanted == 1 ? "a value" : std::to_string(wanted) + " values") +
                               " (" + option->get_option_text() + ")";
            if (std::regex_search(text, m, std::regex("received ([0-9]+)")))
                said += ", not " + m[1].str();
            return said;
        }
    }
    return text;
}

// An option of one value (or one set of values) given more than once: CLI11
// would count the values together and blame their number.
std::string givenTwice(const CLI::App& app, const std::vector<std::string>& args) {
    // Looks at the raw arguments before CLI11 parses them. It remembers options and not their
    // spelling, so "--seed 1 --seed=2" counts as the same option twice.
    std::vector<const CLI::Option*> seen;
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) != 0 || arg.size() < 3) continue;
        const CLI::Option* option = app.get_option_no_throw(arg.substr(0, arg.find('=')));
        // Unknown names are left for the parser to report. Flags take no values, so repeating them
        // does no harm, and --heights may be repeated because its files are gathered into one
        // list.
        if (!option || option->get_items_expected_min() < 1 || option->get_name() == "--heights")
            continue;
        if (std::find(seen.begin(), seen.end(), option) != seen.end())
            return option->get_name() + " is given twice; it takes one " +
                   (option->get_items_expected_min() == 1 ? "value" : "set of values") + " (" +
                   option->get_option_text() + ")";
        seen.push_back(option);
    }
    return "";
}

#ifndef SCENEGEN_HAS_GDAL
// The first option of a real place on the command line: every option but
// those of a seed's scene.
std::string placeOption(const CLI::App& app, const std::vector<std::string>& args) {
    // A list of what is allowed, not of what is refused: a new option that works for a seed's
    // scene must be added here, or a build without GDAL turns it away.
    constexpr const char* SeedOptions[] = {"--out",        "--seed", "--look",   "--map-size",
                                           "--image-size", "--help", "--version"};
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) != 0) continue;
        const std::string name = arg.substr(0, arg.find('='));
        // A name the app does not know is passed over, so that the parser can later suggest the
        // nearest option instead.
        if (!app.get_option_no_throw(name)) continue;
        if (std::find(std::begin(SeedOptions), std::end(SeedOptions), name) ==
            std::end(SeedOptions))
            return name;
    }
    return "";
}
#endif

SizeRequest sizesOf(const Options& o) {
    // Leaves map unset both for classic and for no --map-size at all, and only the classic flag
    // tells the two apart. The texts have passed the same parseSize limits during parsing, so the
    // second reading succeeds.
    SizeRequest sizes;
    sizes.classic = o.mapSize == "classic";
    if (!o.mapSize.empty() && !sizes.classic)
        sizes.map = parseSize(o.mapSize, MinMapSide, MaxMapSide);
    if (!o.imageSize.empty()) sizes.images = parseSize(o.imageSize, MinTextureSide, MaxTextureSide);
    return sizes;
}

// A seed's scene: the classic one unless a map size is given.
std::vector<SceneFile> seedScene(const Options& o, std::string& sizes) {
    const SizeRequest request = sizesOf(o);
    const Look look = parseLook(o.look).value_or(Look::Alpine);
    std::vector<SceneFile> files;
    // A seed's scene makes no difference between "classic" and no size: either way the map is a
    // bitmap and the surfaces take their default size.
    if (!request.map) {
        files.push_back(pictureFile("malli.bmp", makeHeightMap(o.seed)));
        for (SceneFile& f : makeSurfaces(o.seed, look)) files.push_back(std::move(f));
        return files;
    }
    const auto [width, height] = *request.map;
    SceneFile map;
    map.path = "malli.png";
    // The fine map goes in as a height map in the map member, not as a picture made by pictureFile
    // like the classic one.
    map.map = makeFineHeightMap(o.seed, width, height);
    files.push_back(std::move(map));
    const auto [sx, sy] = fineImageSize(request, width, height);
    for (SceneFile& f : makeSurfaces(o.seed, look, imageSize(sx, sy)))
        files.push_back(std::move(f));
    // Set for a fine scene only. It stays empty for a classic one, so the closing line of
    // writeScene then has nothing between the folder and the line's end.
    sizes = " (a map of " + std::to_string(width) + " x " + std::to_string(height) +
            " samples, images of " + std::to_string(sx) + " x " + std::to_string(sy) + ")";
    return files;
}

#ifdef SCENEGEN_HAS_GDAL
// Copies only what was given, so that the importer can tell an absent value from a 0, such as an
// eye altitude at sea level. --look-pitch is the exception, as its default of 0 is already the
// wanted value.
ViewRequest viewOf(const Options& o, const Given& g) {
    ViewRequest view;
    if (!o.eye.empty()) view.eye = {o.eye[0], o.eye[1]};
    if (*g.eyeHeight) view.eyeHeight = o.eyeHeight;
    if (*g.eyeAltitude) view.eyeAltitude = o.eyeAltitude;
    if (!o.lookAt.empty()) view.lookAt = {o.lookAt[0], o.lookAt[1]};
    if (*g.lookToward) view.lookToward = o.lookToward;
    view.lookPitch = o.lookPitch;
    if (*g.fov) view.fov = o.fov;
    if (!o.sun.empty()) view.sun = {o.sun[0], o.sun[1]};
    if (!o.sunTime.empty()) {
        view.sunTime = julianDayOf(o.sunTime);
        view.sunTimeText = o.sunTime;
    }
    return view;
}
#endif

// Builds everything first and touches the results last: the preview is made under a temporary
// name, the scene is saved, and only then does the preview take its final name. Returns 0 on
// success and 1 on failure.
int writeScene(const Options& options, const Given& given) {
    std::vector<SceneFile> files;
    std::string summary;
    std::string viewSummary;
    std::string sizes;
    std::string previewLine;
    const fs::path preview = pathOf(options.preview);
    // The temporary file lies in the preview's own folder, for "out/place.png" as
    // "out/.place.png.scenegen-new", so that the rename stays on one file system. The path is
    // empty when no preview was asked for, and the later steps test that.
    const fs::path previewStage =
        options.preview.empty()
            ? fs::path()
            : preview.parent_path() / pathOf("." + textOf(preview.filename()) + ".scenegen-new");
    std::error_code ec;
    // Removes the temporary preview on the failing paths. It ignores a failed removal, but
    // overwrites the shared ec, so a message that quotes ec must be printed before this is called.
    auto dropPreview = [&] {
        if (!previewStage.empty()) fs::remove(previewStage, ec);
    };
    if (!options.heights.empty()) {
#ifdef SCENEGEN_HAS_GDAL
        ElevationRequest request;
        request.heights = options.heights;
        request.band = options.band;
        if (!options.bounds.empty())
            request.window.bounds = {options.bounds[0], options.bounds[1], options.bounds[2],
                                     options.bounds[3]};
        request.window.boundsSrs = options.boundsSrs;
        if (!options.center.empty()) request.window.centre = {options.center[0], options.center[1]};
        if (*given.widthKm) request.window.widthKm = options.widthKm;
        request.window.facing = parseFacing(options.facing).value_or(0);
        if (!options.range.empty()) request.scaling.range = {options.range[0], options.range[1]};
        if (*given.exaggeration) request.scaling.exaggeration = options.exaggeration;
        if (*given.seaLevel) request.scaling.seaLevel = options.seaLevel;
        if (*given.snowLine) request.snowLine = options.snowLine;
        // Bands or a range that were not given are empty, fail to parse and become empty lists.
        // Wrong ones never get here, as the option's check and checkOptions have refused them.
        if (!options.colors.empty())
            request.colors = ColorRequest{
                options.colors, parseBands(options.colorsBands).value_or(std::vector<int>()),
                parseColorsRange(options.colorsRange).value_or(std::vector<double>())};
        request.look = parseLook(options.look);
        request.seed = options.seed;
        request.sizes = sizesOf(options);
        request.view = viewOf(options, given);
        // The importer gets the temporary path for the file and, beside it, the name the user
        // typed. The rename at the end relies on the file being at that temporary path.
        request.previewPath = textOf(previewStage);
        request.previewName = options.preview;
        request.allowOutside = options.allowOutside;
        request.progress = true;
        ElevationScene imported = importElevation(request);
        // A failure is its one line; what was noticed on the way no longer matters.
        if (!imported.error.empty()) {
            std::cerr << imported.error << "\n";
            // The import may fail after its preview has been written, so the temporary file is
            // cleared away here as well.
            dropPreview();
            return 1;
        }
        for (const std::string& line : imported.warnings) std::cerr << line << "\n";
        files = std::move(imported.files);
        summary = imported.summary;
        viewSummary = imported.viewSummary;
        // Put together here because imported ends with this block, but printed only once the
        // preview has its final name.
        previewLine = "Wrote the preview " + options.preview + " (" +
                      std::to_string(imported.previewWidth) + " x " +
                      std::to_string(imported.previewHeight) + " pixels)";
#else
        // (main refuses them first.)
        (void)given;
        return 1;
#endif
    } else {
        files = seedScene(options, sizes);
    }
    // Without --out the scene has still been computed but is not saved, and the preview is the
    // only file left behind.
    if (!options.out.empty()) {
        if (const std::string error = saveScene(pathOf(options.out), files); !error.empty()) {
            std::cerr << "scenegen: " << error << "\n";
            dropPreview();
            return 1;
        }
    }
    // Held back until the scene is saved, so a failed run does not end with a summary. Both go to
    // the error stream, which leaves standard output to the lines that say what was written.
    if (!summary.empty()) std::cerr << summary << "\n";
    if (!viewSummary.empty()) std::cerr << viewSummary << "\n";
    if (!previewStage.empty()) {
        // Replaces an older preview in one step, and comes after the scene is saved, so a failed
        // save leaves the old preview as it was. If the rename itself fails, the saved scene stays
        // and the run still returns 1.
        fs::rename(previewStage, preview, ec);
        if (ec) {
            std::cerr << "scenegen: cannot write the preview " << options.preview << ": "
                      << ec.message() << "\n";
            dropPreview();
            return 1;
        }
        std::cout << previewLine << "\n";
    }
    if (!options.out.empty())
        std::cout << "Wrote the scene for seed " << options.seed << " to " << options.out << sizes
                  << "\n";
    return 0;
}

}  // namespace

// Returns 2 for a command line that is refused by the parser or by checkOptions, and 1 when the
// work itself fails or the build cannot do it.
int main(int argc, char** argv) {
    CLI::App app(About, "scenegen");
    Options options;
    const Given given = defineOptions(app, options);
    std::vector<std::string> args = utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    // The pointers lead into the strings of args, so args must not change until the parser is
    // done. CLI11 takes the first one as the program's name.
    for (std::string& a : args) pointers.push_back(a.data());
#ifndef SCENEGEN_HAS_GDAL
    // Comes before the parser, so an option of a real place is answered with the true reason and
    // not with a complaint about its values.
    if (const std::string option = placeOption(app, args); !option.empty()) {
        std::cerr << "scenegen: " << option << ": " << NoGdal << "\n";
        return 1;
    }
#endif
    try {
        if (const std::string twice = givenTwice(app, args); !twice.empty()) {
            std::cerr << "scenegen: " << twice << "\n" << Usage << "\n";
            return 2;
        }
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "scenegen: " << ownWords(app, e) << "\n" << Usage << "\n";
        return 2;
    }
    // Needs the parsed values, so it can only run here. Past this point the parse functions are
    // called again on texts already accepted, which is why writeScene gives them plain fallbacks.
    if (const std::string error = checkOptions(options, given); !error.empty()) {
        std::cerr << "scenegen: " << error << "\n" << Usage << "\n";
        return 2;
    }
    return writeScene(options, given);
}
