#include "tools/elevation/place_surfaces.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tools/scenes/numbers.h"
#include "trace/textures.h"

namespace {

// The mask's snow line runs over the renderer's range of steps.
constexpr double LowestSnowStep = LowestSnowLine;
constexpr double HighestSnowStep = HighestSnowLine;
// A texel's snow line lies this many steps below the smoothed ground that
// is to be snow, above the ground that is not: the mesh's heights stray
// from the smoothed ones by less than that.
constexpr double SnowMargin = 1.5;
// A fine map has no steps: only its blur and the mesh between samples.
constexpr double FineSnowMargin = 0.5;
// The seed's mask moves the snow line up or down by about half a step.
constexpr double SnowWander = 0.5;
// Steeper than this (steps per cell) is rock in the temperate and arid looks.
constexpr double SteepSlope = 0.7;
constexpr double SlopeWander = 0.3;
// Water: deep blue, level, no parallax shift; its normal texel is the one
// nearest the polygon's own normal.
constexpr std::uint8_t WaterColor[3] = {34, 74, 116};
constexpr std::uint8_t LevelNormal[3] = {128, 128, 255};
constexpr std::uint8_t NoShift = 128;

// The images by their place in makeSurfaces' list.
enum Image { RockColor, SnowColor, RockNormal, SnowNormal, MixMask, RockParallax, SnowParallax };

std::string metres(double v) { return fixed(v, 0) + " m"; }

void setTexel(Picture& pic, int u, int v, const std::uint8_t* rgb) {
    const std::size_t i = 3 * (static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(v) +
                               static_cast<std::size_t>(u));
    for (std::size_t k = 0; k < 3; ++k) pic.rgb[i + k] = rgb[k];
}

void setGrey(Picture& pic, int u, int v, std::uint8_t g) {
    const std::uint8_t rgb[3] = {g, g, g};
    setTexel(pic, u, v, rgb);
}

// The seed's mask as a wander from -1 to about 1.
double wander(const Picture& seedMask, int u, int v) {
    return (seedMask
                .rgb[3 * (static_cast<std::size_t>(seedMask.width) * static_cast<std::size_t>(v) +
                          static_cast<std::size_t>(u))] -
            150.0) /
           140.0;
}

std::uint8_t maskByte(double m) {
    return static_cast<std::uint8_t>(std::clamp(std::floor(m + 0.5), 0.0, 255.0));
}

// The slope of smoothed heights, in height units per scene unit (per cell
// on a classic map).
double slopeAt(const std::vector<float>& smooth, const MapForm& form, int x, int z) {
    auto at = [&](int cx, int cz) {
        return smooth[static_cast<std::size_t>(form.width) *
                          static_cast<std::size_t>(std::clamp(cz, 0, form.height - 1)) +
                      static_cast<std::size_t>(std::clamp(cx, 0, form.width - 1))];
    };
    const double perUnitX = (form.width - 1) / (MapWidth - 1.0);
    const double perUnitZ = (form.height - 1) / (MapHeight - 1.0);
    return std::hypot((at(x + 1, z) - at(x - 1, z)) / 2.0 * perUnitX,
                      (at(x, z + 1) - at(x, z - 1)) / 2.0 * perUnitZ);
}

}  // namespace

int texelSample(int t, int imageSide, int mapSide) {
    const long long sample =
        ((2LL * t + 1) * (mapSide - 1) + (imageSide - 1)) / (2LL * (imageSide - 1));
    return static_cast<int>(std::min<long long>(sample, mapSide - 1));
}

int texelCellColumn(int u) { return texelSample(u, TextureSize, MapWidth); }
int texelCellRow(int v) { return texelSample(v, TextureSize, MapHeight); }

double defaultSnowLine(std::optional<double> latitude) {
    const double degrees = latitude ? std::fabs(*latitude) : 45.0;
    return std::clamp(5000.0 - 110.0 * (degrees - 20.0), 0.0, 5000.0);
}

PlaceSurfaces makePlaceSurfaces(std::uint64_t seed, const PlaceLook& request,
                                const MappedHeights& heights, const ImageSize& images) {
    PlaceSurfaces out;
    const double snowLine =
        request.snowLine ? *request.snowLine : defaultSnowLine(request.latitude);
    const bool snowy = heights.highest > snowLine && !heights.flat;
    out.look = request.look ? *request.look : (snowy ? Look::Alpine : Look::Temperate);
    out.files = makeSurfaces(seed, out.look, images);
    const Picture seedMask = makeMixMask(seed, images);
    Picture& mask = out.files[MixMask].picture;
    const MapForm& form = heights.form;
    // The map sample under each texel column and row.
    std::vector<int> columns(static_cast<std::size_t>(images.width));
    std::vector<int> rows(static_cast<std::size_t>(images.height));
    for (int u = 0; u < images.width; ++u)
        columns[static_cast<std::size_t>(u)] = texelSample(u, images.width, form.width);
    for (int v = 0; v < images.height; ++v)
        rows[static_cast<std::size_t>(v)] = texelSample(v, images.height, form.height);
    auto cellOf = [&](int u, int v) {
        return static_cast<std::size_t>(form.width) *
                   static_cast<std::size_t>(rows[static_cast<std::size_t>(v)]) +
               static_cast<std::size_t>(columns[static_cast<std::size_t>(u)]);
    };
    const double margin = form.fine ? FineSnowMargin : SnowMargin;

    std::ostringstream text;
    static const char* const LookNames[] = {"alpine", "temperate", "arid"};
    text << "look " << LookNames[static_cast<int>(out.look)];
    const std::vector<float> smooth = blurLikeRenderer(heights.steps, form.width, form.height);
    if (out.look == Look::Alpine && snowy) {
        // Snow where the real ground passes the line, as far as the steps allow.
        long long tooLow = 0;
        long long tooHigh = 0;
        const double wanderMetres = SnowWander * heights.metresPerStep();
        for (int v = 0; v < images.height; ++v)
            for (int u = 0; u < images.width; ++u) {
                const std::size_t cell = cellOf(u, v);
                const bool snow =
                    heights.heights[cell] >= snowLine + wanderMetres * wander(seedMask, u, v);
                const double wanted = smooth[cell] + (snow ? -margin : margin);
                const double step = std::clamp(wanted, LowestSnowStep, HighestSnowStep);
                tooLow += snow && smooth[cell] < LowestSnowStep;
                tooHigh += !snow && smooth[cell] >= HighestSnowStep;
                setGrey(
                    mask, u, v,
                    maskByte((step - LowestSnowStep) * 255.0 / (HighestSnowStep - LowestSnowStep)));
            }
        text << ", snow above " << metres(snowLine);
        if (tooLow || tooHigh)
            text << " (the renderer can draw a snow line only between "
                 << metres(heights.heightOfUnits(LowestSnowStep)) << " and "
                 << metres(heights.heightOfUnits(HighestSnowStep)) << " here)";
    } else if (out.look == Look::Alpine) {
        // No snow: the snow surface is the rock's.
        for (const auto& [from, to] : {std::pair{RockColor, SnowColor},
                                       {RockNormal, SnowNormal},
                                       {RockParallax, SnowParallax}})
            out.files[to].picture = out.files[from].picture;
        text << ", no snow (the snow line of " << metres(snowLine) << " lies above the place)";
    } else {
        for (int v = 0; v < images.height; ++v)
            for (int u = 0; u < images.width; ++u) {
                const double slope = slopeAt(smooth, form, columns[static_cast<std::size_t>(u)],
                                             rows[static_cast<std::size_t>(v)]);
                setGrey(mask, u, v,
                        slope > SteepSlope + SlopeWander * wander(seedMask, u, v) ? 255 : 0);
            }
        text << (out.look == Look::Temperate ? ", meadow on gentle ground, forest and rock on steep"
                                             : ", sand on gentle ground, rock on steep");
        // The ground passes the line, but this look was asked for without snow.
        if (snowy)
            text << "; no snow in this look, though the ground passes the snow line of "
                 << metres(snowLine);
    }

    if (heights.seaCells > 0) {
        for (int v = 0; v < images.height; ++v)
            for (int u = 0; u < images.width; ++u) {
                if (!heights.sea[cellOf(u, v)]) continue;
                setGrey(mask, u, v, 255);
                for (const Image color : {RockColor, SnowColor})
                    setTexel(out.files[color].picture, u, v, WaterColor);
                for (const Image normal : {RockNormal, SnowNormal})
                    setTexel(out.files[normal].picture, u, v, LevelNormal);
                for (const Image parallax : {RockParallax, SnowParallax})
                    setGrey(out.files[parallax].picture, u, v, NoShift);
            }
    }
    out.description = text.str();
    return out;
}
