/*
 * Decides what each texel of a place's ground shows (water, snow, rock, gentle ground or draped
 * colours) and paints the colour, normal, parallax and mask images to match. Snow is judged first,
 * from the lowest height in metres under a texel, because the look may be chosen by it. The look,
 * the sea, the drape and the slope of the blurred heights then settle one cover per texel. Those
 * covers select the surface images to copy from, and their distances to one another limit the
 * parallax. All the steps share one texel index, row by row, while separate tables lead from
 * texels to map samples.
 */
#include "tools/elevation/place_surfaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "tools/scenes/numbers.h"
#include "trace/textures.h"

namespace {

// The seed's mask lifts the snow line by up to this many units (steps of a
// classic map), so that the snow's lower edge wanders; it never lowers it.
constexpr double SnowWander = 0.5;
// Steeper than this (units per scene unit) is rock in the temperate and arid looks.
constexpr double SteepSlope = 0.7;
// Moves the threshold with the seed's mask: a mask byte of 150 leaves it at 0.7, a byte of 10
// lowers it to 0.7 - 0.3 = 0.4.
constexpr double SlopeWander = 0.3;
// Water: deep blue, level, no parallax shift; its normal texel is the one
// nearest the polygon's own normal.
constexpr std::uint8_t WaterColor[3] = {34, 74, 116};
constexpr std::uint8_t LevelNormal[3] = {128, 128, 255};
constexpr std::uint8_t NoShift = 128;
// The shading shifts a lookup by (p - 128) * 0.2 texels times the view's
// part along the surface (at most 1), times the image's side over 256.
constexpr double ShiftPerByte = 0.2;
// Keeps a shift short of a whole number of texels. With a side of 256 and one free texel, (1 -
// 0.01) / 0.2 floors to 4 steps, where 1 / 0.2 would allow 5 and land exactly on the other cover.
constexpr double ShiftSlack = 0.01;

// The snow line by latitude: degrees, metres.
constexpr std::array<std::array<double, 2>, 10> SnowLineTable = {{{0, 4900},
                                                                  {15, 5000},
                                                                  {25, 5800},
                                                                  {35, 5000},
                                                                  {46, 2900},
                                                                  {60, 1500},
                                                                  {65, 1100},
                                                                  {70, 600},
                                                                  {80, 200},
                                                                  {90, 0}}};
// Gives a line of about 3091 m: 5000 - 2100 * 10 / 11, between the rows for 35 and 46 degrees.
constexpr double UnknownLatitude = 45;

// The images by their place in makeSurfaces' list.
enum Image { RockColor, SnowColor, RockNormal, SnowNormal, MixMask, RockParallax, SnowParallax };

// Their files, and which are grey.
constexpr std::pair<const char*, bool> ImageNames[] = {
    {"rock", false},    {"snow", false},         {"rock_normal", false}, {"snow_normal", false},
    {"mix_mask", true}, {"rock_parallax", true}, {"snow_parallax", true}};

// What a texel shows.
enum class Cover : std::uint8_t { Water, Snow, Rock, Gentle, Colors };

std::string metres(double v) { return fixed(v, 0) + " m"; }

// The factors are widened before they are multiplied, so large images do not overflow int. The
// coordinates must not be negative. In an rgb array the texel starts at three times this index.
std::size_t texelIndex(int width, int u, int v) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(v) +
           static_cast<std::size_t>(u);
}

// The seed's mask as a wander from -1 to about 1.
double wander(const Picture& seedMask, int u, int v) {
    // Reads the first of the three channels: byte 10 gives -1, 150 gives 0 and 255 gives 0.75.
    // Bytes under 10 fall slightly below -1, which callers have to allow for.
    return (seedMask.rgb[3 * texelIndex(seedMask.width, u, v)] - 150.0) / 140.0;
}

// The slope of the renderer's heights, in units per scene unit (per cell
// on a classic map).
double slopeAt(const std::vector<float>& smooth, const MapForm& form, int x, int z) {
    // Clamping keeps the neighbours of an edge sample inside the map.
    auto at = [&](int cx, int cz) {
        return smooth[texelIndex(form.width, std::clamp(cx, 0, form.width - 1),
                                 std::clamp(cz, 0, form.height - 1))];
    };
    // Samples per scene unit, which turns a difference per sample into one per unit. It is 1 for a
    // map of MapWidth columns and 4 for one with four times as many steps between its columns.
    const double perUnitX = (form.width - 1) / (MapWidth - 1.0);
    const double perUnitZ = (form.height - 1) / (MapHeight - 1.0);
    return std::hypot((at(x + 1, z) - at(x - 1, z)) / 2.0 * perUnitX,
                      (at(x, z + 1) - at(x, z - 1)) / 2.0 * perUnitZ);
}

// The samples a texel's ground spans: texel t of side texels covers the
// ground from t (side - 1) / (mapSide - 1) ... to the next texel's start.
std::pair<int, int> texelSpan(int t, int side, int mapSide) {
    // The start is rounded down and the end up, so samples just outside the texel's ground count
    // too. For 256 texels over 128 samples, texel 2 runs from 254 / 255 to 381 / 255 and yields
    // samples 0 to 2. The last texel begins on the last sample, hence the limits below. A side
    // must be at least 2, or the division is by zero.
    const long long a = static_cast<long long>(t) * (mapSide - 1);
    const long long b = static_cast<long long>(t + 1) * (mapSide - 1);
    const int first = static_cast<int>(a / (side - 1));
    const int last = static_cast<int>((b + side - 2) / (side - 1));
    return {std::min(first, mapSide - 1), std::min(last, mapSide - 1)};
}

// The lowest of the map's heights under each texel: the samples at the
// corners of the ground it covers and between them.
std::vector<double> lowestUnderTexels(const std::vector<double>& heights, const MapForm& form,
                                      const ImageSize& images) {
    // The minimum over a rectangle is the minimum of its rows' minima, so columns are reduced
    // first and rows second. This intermediate grid is as wide as the images but still as high as
    // the map.
    std::vector<double> rows(static_cast<std::size_t>(form.height) *
                             static_cast<std::size_t>(images.width));
    for (int u = 0; u < images.width; ++u) {
        const auto [first, last] = texelSpan(u, images.width, form.width);
        for (int r = 0; r < form.height; ++r) {
            double low = heights[texelIndex(form.width, first, r)];
            for (int c = first + 1; c <= last; ++c)
                low = std::min(low, heights[texelIndex(form.width, c, r)]);
            rows[texelIndex(images.width, u, r)] = low;
        }
    }
    std::vector<double> out(static_cast<std::size_t>(images.width) *
                            static_cast<std::size_t>(images.height));
    for (int v = 0; v < images.height; ++v) {
        const auto [first, last] = texelSpan(v, images.height, form.height);
        for (int u = 0; u < images.width; ++u) {
            double low = rows[texelIndex(images.width, u, first)];
            for (int r = first + 1; r <= last; ++r)
                low = std::min(low, rows[texelIndex(images.width, u, r)]);
            out[texelIndex(images.width, u, v)] = low;
        }
    }
    return out;
}

// Each texel's distance (the larger of its column and row distances) to the
// nearest texel of another cover, up to cap; on surfaces that wrap, the
// opposite edge counts as another cover.
std::vector<int> coverDistance(const std::vector<Cover>& covers, const ImageSize& s, int cap) {
    const int w = s.width;
    const int h = s.height;
    // Texels that neither sweep brings closer keep the cap, which stands for "at least this far".
    std::vector<int> d(covers.size(), cap);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const Cover here = covers[texelIndex(w, u, v)];
            // Only images that are not fine wrap, so only there does the outermost ring start at
            // distance 1.
            bool edge = !s.fine && (u == 0 || v == 0 || u == w - 1 || v == h - 1);
            for (int dv = -1; dv <= 1 && !edge; ++dv)
                for (int du = -1; du <= 1 && !edge; ++du) {
                    const int nu = u + du;
                    const int nv = v + dv;
                    edge = nu >= 0 && nv >= 0 && nu < w && nv < h &&
                           covers[texelIndex(w, nu, nv)] != here;
                }
            if (edge) d[texelIndex(w, u, v)] = 1;
        }
    // Takes one step from a neighbour. Diagonal steps cost 1 like straight ones, which makes the
    // result the larger of the column and row distances.
    auto relax = [&](int u, int v, int du, int dv) {
        const int nu = u + du;
        const int nv = v + dv;
        if (nu < 0 || nv < 0 || nu >= w || nv >= h) return;
        int& here = d[texelIndex(w, u, v)];
        here = std::min(here, d[texelIndex(w, nu, nv)] + 1);
    };
    // This sweep carries distances down and to the right, so it reads only neighbours already
    // finished in this order.
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u)
            for (const auto& [du, dv] : {std::pair{-1, -1}, {0, -1}, {1, -1}, {-1, 0}})
                relax(u, v, du, dv);
    // The reverse sweep brings in what lies below and to the right. It has to run after the first,
    // whose results it lowers further.
    for (int v = h - 1; v >= 0; --v)
        for (int u = w - 1; u >= 0; --u)
            for (const auto& [du, dv] : {std::pair{1, 1}, {0, 1}, {-1, 1}, {1, 0}})
                relax(u, v, du, dv);
    return d;
}

void copyTexel(Picture& to, const Picture& from, std::size_t texel) {
    for (std::size_t k = 0; k < 3; ++k) to.rgb[3 * texel + k] = from.rgb[3 * texel + k];
}

void setTexel(Picture& pic, std::size_t texel, const std::uint8_t* rgb) {
    for (std::size_t k = 0; k < 3; ++k) pic.rgb[3 * texel + k] = rgb[k];
}

void setGrey(Picture& pic, std::size_t texel, std::uint8_t g) {
    const std::uint8_t rgb[3] = {g, g, g};
    setTexel(pic, texel, rgb);
}

// Indexed by the integer value of Look, as is the next table, so both must keep that enum's order.
const char* const LookNames[] = {"alpine", "temperate", "arid"};
const char* const GentleCover[] = {"", "meadow on gentle ground, forest and rock on steep",
                                   "sand on gentle ground, rock on steep"};

}  // namespace

// Rounds the texel centre, (t + 0.5) * (mapSide - 1) / (imageSide - 1), to the nearest sample in
// whole numbers. For 256 texels over 1021 samples, texel 0 takes sample 2 and texel 1 sample 6.
// The last texel's centre lies past the map's edge: 1022 there, cut to 1020.
int texelSample(int t, int imageSide, int mapSide) {
    const long long sample =
        ((2LL * t + 1) * (mapSide - 1) + (imageSide - 1)) / (2LL * (imageSide - 1));
    return static_cast<int>(std::min<long long>(sample, mapSide - 1));
}

int texelCellColumn(int u) { return texelSample(u, TextureSize, MapWidth); }
int texelCellRow(int v) { return texelSample(v, TextureSize, MapHeight); }

// Interpolates linearly between table rows, with both hemispheres alike: latitude -50 gives 2900 -
// 1400 * 4 / 14 = 2500 m.
double defaultSnowLine(std::optional<double> latitude) {
    const double degrees = std::min(90.0, latitude ? std::fabs(*latitude) : UnknownLatitude);
    for (std::size_t i = 1; i < SnowLineTable.size(); ++i) {
        const auto& [lat0, line0] = SnowLineTable[i - 1];
        const auto& [lat1, line1] = SnowLineTable[i];
        if (degrees <= lat1) return line0 + (line1 - line0) * (degrees - lat0) / (lat1 - lat0);
    }
    // The table ends at 90, which degrees cannot exceed, so the loop has returned by now.
    return 0;
}

std::vector<float> rendererHeights(const MappedHeights& heights) {
    const MapForm& form = heights.form;
    std::vector<float> units(static_cast<std::size_t>(form.width) *
                             static_cast<std::size_t>(form.height));
    // Both forms store high ground as low values and come out on one scale of units: 65535 or a
    // byte of 255 gives 0, a fine sample of 0 just under 32, a byte of 0 gives 31. The shift drops
    // the fraction, so eight neighbouring byte values share a step.
    for (std::size_t c = 0; c < units.size(); ++c)
        units[c] = form.fine ? (65535.0f - static_cast<float>(heights.fine.samples[c])) / 2048.0f
                             : static_cast<float>((255 - heights.map.rgb[3 * c]) >> 3);
    return blurLikeRenderer(units, form.width, form.height);
}

// The images' sides must match the drape's, as its coverage and colours are read with the same
// texel index.
PlaceSurfaces makePlaceSurfaces(std::uint64_t seed, const PlaceLook& request,
                                const MappedHeights& heights, const ImageSize& images) {
    PlaceSurfaces out;
    const double snowLine =
        request.snowLine ? *request.snowLine : defaultSnowLine(request.latitude);
    const MapForm& form = heights.form;
    const std::size_t count =
        static_cast<std::size_t>(images.width) * static_cast<std::size_t>(images.height);
    // The sample for each column and row is worked out once here rather than for every texel.
    std::vector<int> columns(static_cast<std::size_t>(images.width));
    std::vector<int> rows(static_cast<std::size_t>(images.height));
    for (int u = 0; u < images.width; ++u)
        columns[static_cast<std::size_t>(u)] = texelSample(u, images.width, form.width);
    for (int v = 0; v < images.height; ++v)
        rows[static_cast<std::size_t>(v)] = texelSample(v, images.height, form.height);
    auto cellOf = [&](int u, int v) {
        return texelIndex(form.width, columns[static_cast<std::size_t>(u)],
                          rows[static_cast<std::size_t>(v)]);
    };

    // Snow where the ground under the whole texel passes the line.
    const Picture seedMask = makeMixMask(seed, images);
    const std::vector<float> smooth = rendererHeights(heights);
    const std::vector<double> lowest = lowestUnderTexels(heights.heights, form, images);
    const double wanderMetres = heights.flat ? 0.0 : SnowWander * heights.metresPerStep();
    std::vector<bool> snow(count, false);
    bool snowy = false;
    for (int v = 0; v < images.height; ++v)
        for (int u = 0; u < images.width; ++u) {
            const std::size_t t = texelIndex(images.width, u, v);
            // The lift runs upwards from 0. At 40 m per step the wander is 20 m: a mask byte of
            // 150 raises the line by 10 m, 255 by 17.5 m. The outer maximum stops bytes under 10
            // from lowering it.
            const double lift = wanderMetres * std::max(0.0, (wander(seedMask, u, v) + 1) / 2);
            // A line at infinity is passed by no height, so it yields no snow without a special
            // case.
            snow[t] = lowest[t] >= snowLine + lift;
            // Sea texels do not count, so a line below sea level over water alone does not make
            // the look alpine.
            snowy = snowy || (snow[t] && !heights.sea[cellOf(u, v)]);
        }
    out.look = request.look ? *request.look : (snowy ? Look::Alpine : Look::Temperate);
    const bool lookSnow = out.look == Look::Alpine || request.snowLine;
    // Draped colours give way to snow only when the request names a line; the default by latitude
    // leaves them as they are.
    const bool drapeSnow = request.snowLine.has_value();

    std::vector<Cover> covers(count);
    std::array<long long, 5> used{};
    for (int v = 0; v < images.height; ++v)
        for (int u = 0; u < images.width; ++u) {
            const std::size_t t = texelIndex(images.width, u, v);
            const bool draped = request.drape && request.drape->covered[t];
            // Stays for undraped ground without snow in the alpine look, which has no gentle
            // cover. In the tests below water comes first, so neither snow nor drape covers the
            // sea.
            Cover c = Cover::Rock;
            if (heights.sea[cellOf(u, v)])
                c = Cover::Water;
            else if (snow[t] && (draped ? drapeSnow : lookSnow))
                c = Cover::Snow;
            else if (draped)
                c = Cover::Colors;
            else if (out.look != Look::Alpine)
                c = slopeAt(smooth, form, columns[static_cast<std::size_t>(u)],
                            rows[static_cast<std::size_t>(v)]) >
                            SteepSlope + SlopeWander * wander(seedMask, u, v)
                        ? Cover::Rock
                        : Cover::Gentle;
            covers[t] = c;
            ++used[static_cast<std::size_t>(c)];
        }

    // The sources of each cover, made only when some texel shows it.
    auto surface = [&](Cover c, Look look, bool second) {
        // An unused cover gets empty images. They are not read, because the painting loop picks a
        // source only by a cover that occurs.
        return used[static_cast<std::size_t>(c)] ? makeSurface(seed, look, second, images)
                                                 : SurfaceImages{};
    };
    const SurfaceImages rock = surface(Cover::Rock, out.look, false);
    const SurfaceImages gentle = surface(Cover::Gentle, out.look, true);
    // Snow comes from the alpine set whatever the look, so a requested snow line works in the
    // others too.
    const SurfaceImages snowSurface = surface(Cover::Snow, Look::Alpine, true);
    // The list must keep the order of Image, whose values index out.files below.
    for (const auto& [name, grey] : ImageNames) {
        SceneFile f;
        f.path = std::string("img/") + name + (images.fine ? ".png" : ".bmp");
        f.picture = {images.width, images.height, std::vector<std::uint8_t>(3 * count)};
        f.grey = grey && images.fine;
        out.files.push_back(std::move(f));
    }
    const double spread = std::max(images.width, images.height) / 256.0;
    // Distances beyond the longest shift make no difference, so counting stops there. At a side of
    // 256 that is 25.4 texels, rounded up to 26, plus 2: the cap of 28 allows 134 steps, more than
    // a byte can lie from 128.
    const int cap = static_cast<int>(std::ceil(127 * ShiftPerByte * spread)) + 2;
    const std::vector<int> distance = coverDistance(covers, images, cap);
    // These references are taken after the last push_back, since a growing vector would leave them
    // dangling.
    Picture& color = out.files[RockColor].picture;
    Picture& normal = out.files[RockNormal].picture;
    Picture& parallax = out.files[RockParallax].picture;
    for (std::size_t t = 0; t < count; ++t) {
        const Cover c = covers[t];
        setGrey(out.files[MixMask].picture, t, c == Cover::Snow ? 0 : 255);
        if (c == Cover::Water || c == Cover::Colors) {
            if (c == Cover::Water)
                setTexel(color, t, WaterColor);
            else
                copyTexel(color, request.drape->colors, t);
            setTexel(normal, t, LevelNormal);
            setGrey(parallax, t, NoShift);
            continue;
        }
        const SurfaceImages& from =
            c == Cover::Snow ? snowSurface : (c == Cover::Gentle ? gentle : rock);
        copyTexel(color, from.color, t);
        copyTexel(normal, from.normal, t);
        // No lookup from here reaches a texel of another cover.
        const int reach =
            static_cast<int>(std::floor((distance[t] - 1 - ShiftSlack) / (ShiftPerByte * spread)));
        // Pulls the byte towards 128 as far as the free distance demands. At a side of 256 and
        // distance 3, reach is 1.99 / 0.2 = 9, so a byte of 160 becomes 137, a shift of 1.8
        // texels. Beside another cover reach comes out as -1; raising it to 0 gives no shift and
        // keeps the clamp's bounds in order.
        const int shift =
            std::clamp(from.parallax.rgb[3 * t] - NoShift, -std::max(reach, 0), std::max(reach, 0));
        setGrey(parallax, t, static_cast<std::uint8_t>(NoShift + shift));
    }
    // Runs once the rock pictures are complete. With both layers equal, a weighted mix of them
    // gives the same texel at any weight.
    for (const auto& [from, to] :
         {std::pair{RockColor, SnowColor}, {RockNormal, SnowNormal}, {RockParallax, SnowParallax}})
        out.files[to].picture = out.files[from].picture;

    std::ostringstream text;
    text << "look " << LookNames[static_cast<int>(out.look)];
    if (out.look != Look::Alpine) text << ", " << GentleCover[static_cast<int>(out.look)];
    // The first case that holds is written. An infinite line is caught before the one that prints
    // it in metres. The last case arises when a look other than alpine was asked for without a
    // snow line, on land high enough for snow.
    if (used[static_cast<std::size_t>(Cover::Snow)])
        text << ", snow above " << metres(snowLine);
    else if (lookSnow && !std::isfinite(snowLine))
        text << ", no snow (no snow line off the Earth)";
    else if (lookSnow)
        text << ", no snow (the snow line of " << metres(snowLine) << " lies above the place)";
    else if (snowy)
        text << "; no snow in this look, though the ground passes the snow line of "
             << metres(snowLine);
    if (request.drape) text << "; " << request.drape->description;
    out.description = text.str();
    return out;
}
