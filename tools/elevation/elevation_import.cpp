/*
 * Turns a window of real ground, or of a picture's values, into the files of a scene, with
 * warnings and a one-line summary. importElevation prepares GDAL and calls importWith, which opens
 * the heights, frames the window and then loops: read samples, warp them to the map, find water,
 * scale the heights and place the view. A fine map may go round twice, because the view from the
 * first pass can show more ground than the map held. What the last pass leaves in framing, cells,
 * heights and view feeds everything after the loop, from the surfaces to the preview.
 */
#include "tools/elevation/elevation_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "tools/elevation/map_heights.h"
#include "tools/elevation/place_surfaces.h"
#include "tools/elevation/preview.h"
#include "tools/elevation/sample_grid.h"
#include "tools/elevation/sea.h"
#include "tools/scenes/numbers.h"

namespace {

constexpr long long CacheBytes = 64LL << 20;
// The grid of samples under the window stays within this many each way.
constexpr int MaxGridSide = 2048;
// Past this many cells to a sample the map shows the samples, blurred.
constexpr double UpsampleWarning = 4;
// A fine map at the data's own resolution: 3 : 2, from the classic size up
// to this many samples on its long side.
constexpr int MaxDefaultSide = 4096;
// More of the window than this outside the data is refused unless asked for.
constexpr double MostOutside = 0.5;

// Heights to a tenth; pictures' values may be any size.
std::string height(double v) { return std::fabs(v) < 1e7 ? fixed(v, 1) : number(v); }

// Shares near 0 or 1 keep the digits that tell them from 0 and 100 %.
std::string percent(double share) {
    // A share of 0.0004 reads 0.040 % instead of 0.0 %, and 0.9996 reads 99.960 % instead of 100.0
    // %. Exactly 0 and 1 keep one digit.
    const int digits = share > 0 && share < 0.001 ? 3 : (share > 0.999 && share < 1 ? 3 : 1);
    return fixed(100.0 * share, digits) + " %";
}

// The sign becomes a letter, so a latitude of -33.5 reads 33.5000 S.
std::string latLon(double latitude, double longitude) {
    return fixed(std::fabs(latitude), 4) + (latitude < 0 ? " S " : " N ") +
           fixed(std::fabs(longitude), 4) + (longitude < 0 ? " W" : " E");
}

// Lengths on the ground: metres below ten kilometres, kilometres above.
std::string length(double metres) {
    // Digits grow as lengths shrink: 250 m has none, 30.0 m one and 0.250 m three.
    if (metres >= 10000) return fixed(metres / 1000, 1) + " km";
    return fixed(metres, metres >= 100 ? 0 : (metres >= 1 ? 1 : 3)) + " m";
}

// Why no cell got a height.
std::string noHeightReason(const SampleCounts& c, const HeightSource& source) {
    // Tested first, because with nothing read the nodata count equals it at 0 and the next line
    // would give the wrong reason.
    if (c.read == 0) return "the window holds no sample";
    if (c.noData == c.read) return "every sample in the window is nodata";
    std::string why = "no sample in the window holds a height:";
    std::string sep = " ";
    // Counts of zero are left out, and the separator turns into a comma after the first one named.
    auto add = [&](long long n, const std::string& what) {
        if (n == 0) return;
        why += sep + std::to_string(n) + " " + what;
        sep = ", ";
    };
    add(c.noData, "nodata");
    add(c.nonFinite, "not a number or infinite");
    const HeightLimits limits = heightLimits(source);
    add(c.outOfRange, source.picture ? "beyond 1e300 or -32768"
                                     : "beyond " + number(limits.low) + " to " +
                                           number(limits.high) + " m after the band's scale " +
                                           number(source.heightScale) + " and offset " +
                                           number(source.heightOffset) + ", or SRTM's void -32768");
    return why;
}

// The window in the raster's own coordinates, as the smallest box around it.
std::string rasterExtent(const HeightSource& source, const Framing& f) {
    // The box starts inside out, so the first finite point sets both ends. Points that come out
    // infinite or NaN are skipped one coordinate at a time.
    double lo[2] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[2] = {-lo[0], -lo[1]};
    // The centre too: around a pole the outline alone would leave it out.
    std::vector<FramePoint> points = windowOutline(f.window);
    points.push_back(f.window.centre);
    // The points come back as pixel positions, which the geotransform turns into the raster's
    // coordinates.
    for (const FramePoint& p : framePixels(source, f.frame, points)) {
        const double xy[2] = {source.gt[0] + p.x * source.gt[1] + p.y * source.gt[2],
                              source.gt[3] + p.x * source.gt[4] + p.y * source.gt[5]};
        for (int k = 0; k < 2; ++k)
            if (std::isfinite(xy[k])) {
                lo[k] = std::min(lo[k], xy[k]);
                hi[k] = std::max(hi[k], xy[k]);
            }
    }
    // A window around a pole reaches it and every longitude of the raster.
    if (f.pole != 0 && source.geographic) {
        // The longitudes span the full width of the raster; min and max allow for one whose
        // columns run westwards. The latitude then reaches 90 or -90 by the sign of the pole.
        const double west = source.gt[0];
        const double east = source.gt[0] + source.width * source.gt[1];
        lo[0] = std::min(west, east);
        hi[0] = std::max(west, east);
        (f.pole > 0 ? hi[1] : lo[1]) = 90.0 * f.pole;
    }
    // (Plus zero: a row of -0 is row 0.)
    if (source.picture)
        return "columns " + fixed(lo[0], 1) + " to " + fixed(hi[0], 1) + ", rows " +
               fixed(0.0 - hi[1], 1) + " to " + fixed(0.0 - lo[1], 1);
    // Degrees need more digits than metres: the fourth decimal of a degree of latitude is about 11
    // m.
    const int digits = source.geographic ? 4 : 1;
    const std::string in = source.srs ? " in " + srsName(source.srs.get()) : " in its coordinates";
    return "x " + fixed(lo[0], digits) + " to " + fixed(hi[0], digits) + ", y " +
           fixed(lo[1], digits) + " to " + fixed(hi[1], digits) + in;
}

std::string facingName(double degrees) {
    static const char* const Names[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    // Brings any angle into 0 to 360, negative ones too: -90 becomes 270, which is entry 6, W.
    // Angles between the eight names are written as numbers.
    const double turn = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    if (std::fmod(turn, 45.0) == 0) return Names[static_cast<int>(turn / 45.0) % 8];
    return number(turn) + " degrees";
}

// The fine map that holds about one sample of the data a cell: 3k x 2k,
// with at least the classic map's cells over the window.
MapForm dataResolution(const Framing& framing) {
    // The number of samples across the map. 2000 of them give k = 667 and a map of 2001 x 1334;
    // the upper limit of k, 1365, gives 4095 x 2730.
    const double across = framing.map.across / framing.sampleAcross;
    // Keeps at least 192 cells across the window itself. Without margins this is 64, the classic
    // size; a map twice as wide as its window needs 128, so 384 x 256.
    const double least = MapHeight / 2.0 * framing.map.across / framing.window.across;
    // (A sample without a size gives the smallest map.)
    const double k = std::clamp(std::isnan(across) ? 0.0 : std::floor(across / 3 + 0.5),
                                std::min(std::ceil(least), MaxDefaultSide / 3.0),
                                static_cast<double>(MaxDefaultSide / 3));
    return {3 * static_cast<int>(k), 2 * static_cast<int>(k), true};
}

// Classic wins over a size asked for, and that over the data's own resolution. The empty braces
// give MapForm's defaults, which stand for the classic map.
MapForm mapForm(const SizeRequest& sizes, const Framing& framing) {
    if (sizes.classic) return {};
    if (sizes.map) return {(*sizes.map)[0], (*sizes.map)[1], true};
    return dataResolution(framing);
}

// Holds references to importWith's variables, so it is made and read in one expression there and
// must not outlive them.
struct Summary {
    const HeightSource& source;
    const Framing& framing;
    const MappedHeights& heights;
    const ElevationRequest& request;
    double cellAcross;
    double unitAcross;  // the ground of a scene unit
    // Cells that got no sample of their own, from cells.missing.
    long long filled;
    const std::vector<FlatSurface>& lakes;
    std::string look;
    bool eyeGiven;

    std::string line() const {
        const MapWindow& w = framing.window;
        const bool ground = !source.picture;
        std::string s = "scenegen: " + source.name + ": ";
        if (ground) {
            s += "a window of " + length(w.across) + " x " + length(w.depth);
            if (framing.frame.located)
                s += " around " + latLon(framing.frame.latitude, framing.frame.longitude);
        } else {
            s += "a window of " + fixed(w.across, 1) + " x " + fixed(w.depth, 1) + " samples";
        }
        s += " (" + rasterExtent(source, framing) + "), facing " +
             facingName(request.window.facing) + "; ";
        // Margins are zero for a classic scene, whose map is the window alone, so this sentence is
        // left out there.
        const Margins& m = framing.margins;
        if (m.left + m.right + m.back + m.front > 0) {
            const std::string size =
                ground ? length(framing.map.across) + " x " + length(framing.map.depth)
                       : fixed(framing.map.across, 1) + " x " + fixed(framing.map.depth, 1) +
                             " samples";
            s += "the map takes in the ground around it that the view shows, " + size + "; ";
        }
        if (heights.form.fine == false && !eyeGiven)
            s += "a classic scene: the renderer's classic view shows the window's middle and "
                 "back, not its front corners, and its surfaces wrap around at the map's edges; ";
        for (const std::string& note : source.notes) s += note + "; ";
        const MapForm& form = heights.form;
        const double cells = static_cast<double>(form.width) * form.height;
        if (form.fine) {
            s += "a map of " + std::to_string(form.width) + " x " + std::to_string(form.height) +
                 " samples" + (ground ? ", " : "; ");
        }
        if (ground)
            s += length(cellAcross) + " a cell from samples of " + length(framing.sampleAcross) +
                 " x " + length(framing.sampleDown) + "; ";
        // These edges were rounded to whole cells in importWith, so the counts are whole too.
        const int across = heights.windowRight - heights.windowLeft;
        const int down = heights.windowFront - heights.windowBack;
        if (across != form.width || down != form.height)
            s += "the window holds " + std::to_string(across) + " x " + std::to_string(down) +
                 " of its cells; ";
        const std::string unit = ground ? " m" : "";
        s += "heights " + height(heights.lowest) + " to " + height(heights.highest) + unit;
        // A flat map has no height step to report or to divide by.
        if (!heights.flat) {
            // The exaggeration is the ground of a scene unit over the metres of a height unit: 100
            // m across against 25 m up is 4.
            const double step = heights.metresPerStep();
            s += ", " + height(step) + unit + (form.fine ? " a scene unit" : " a height step");
            if (ground) s += " (exaggeration " + significant(unitAcross / step, 3) + ")";
        }
        s += "; " + (filled ? percent(static_cast<double>(filled) / cells) + " of the cells filled"
                            : std::string("no cell filled"));
        if (request.scaling.seaLevel) {
            s += "; sea " + percent(static_cast<double>(heights.seaCells) / cells) +
                 " at or below " + number(*request.scaling.seaLevel) + unit;
            if (heights.closedBelowSea)
                s += ", " + percent(static_cast<double>(heights.closedBelowSea) / cells) +
                     " lower ground closed off from it left dry";
            // The largest few; the others counted.
            constexpr std::size_t Named = 3;
            std::string sep = "; painted as water at its own flat surface: ";
            // Relies on the surfaces coming largest first. Of five, three are named and the text
            // ends with "and 2 smaller".
            for (std::size_t k = 0; k < lakes.size() && k < Named; ++k) {
                s += sep + percent(static_cast<double>(lakes[k].cells) / cells) + " at " +
                     height(lakes[k].height) + unit;
                sep = ", ";
            }
            if (lakes.size() > Named)
                s += " and " + std::to_string(lakes.size() - Named) + " smaller";
        }
        if (!look.empty()) s += "; " + look;
        return s;
    }
};

ElevationScene importWith(const ElevationRequest& request) {
    ElevationScene result;
    // Returns a copy of the result as it stands. Late failures, such as one in the preview, still
    // carry warnings and files, so a caller has to look at the error first.
    auto fail = [&](const std::string& name, const std::string& reason) {
        result.error = "scenegen: " + name + ": " + reason;
        return result;
    };
    HeightSource source;
    std::string failed;
    // The name in the message comes from failed, not from source, which is not relied on after a
    // failed opening.
    if (const std::string why = openHeightSource(request.heights, request.band, source, failed);
        !why.empty())
        return fail(failed, why);
    auto warn = [&](const std::string& text) {
        result.warnings.push_back("scenegen: warning: " + source.name + ": " + text);
    };
    for (const std::string& w : source.warnings) warn(w);
    if (source.picture && request.scaling.exaggeration)
        return fail(source.name,
                    "it has no georeferencing, so its ground has no scale for --exaggeration");

    // Framed with the classic 192 x 128 proportions; the form of the map is chosen later, from
    // this framing.
    Framing framing = frameWindow(source, request.window, MapWidth, MapHeight);
    if (!framing.error.empty()) return fail(source.name, framing.error);
    for (const std::string& w : framing.warnings) warn(w);
    // Exactly half outside still passes. Beyond that the import stops unless the request allows
    // it.
    if (framing.outsideShare > MostOutside && !request.allowOutside)
        return fail(source.name, percent(framing.outsideShare) +
                                     " of the window lies outside the raster, which holds too "
                                     "little of it; --allow-outside renders it anyway, the "
                                     "outside flat at the window's lowest height");
    if (framing.outsideShare > 0)
        warn(percent(framing.outsideShare) + " of the window lies outside the raster; " +
             (request.allowOutside ? "it is flat there, at the window's lowest height"
                                   : "its heights are filled in"));

    // A fine scene's map takes in the ground around the window that its
    // view shows, where the data has it; a classic one is the window alone.
    const bool classic = request.sizes.classic;
    // Any one of these makes a classic scene get a view file too; a fine scene gets one in any
    // case.
    const bool viewGiven = request.view.eye || request.view.sun || request.view.sunTime;
    const bool framed = !classic || viewGiven;
    // The default window leaves room in the data for the ground around it:
    // the map is the window the data had room for.
    const WindowRequest& asked = request.window;
    // Once the user fixes the eye or any part of the window, the window must stay as asked and the
    // map grows around it. Otherwise the window may shrink to make room.
    const bool fixedMap =
        !classic && !request.view.eye && !asked.bounds && !asked.centre && !asked.widthKm;
    // A first guess at the margins, made before any heights are known; the second pass replaces it
    // with what the placed view needs.
    Margins wanted = classic ? Margins{} : viewMargins(request.view, framing);
    // Where the map may reach: as far as the data goes, or for the default
    // window what it left.
    Margins available = classic || fixedMap ? Margins{} : dataAround(source, framing, MostMargin);
    MapForm form;
    double cellAcross = 0;
    double unitAcross = 0;
    MappedHeights heights;
    CellHeights cells;
    PlaceView view;
    double spanned = 0;  // cells a sample spans
    double samplesPerCell = 0;
    FlatWater lakes;
    // Runs once or twice. The loop has no condition of its own and ends at one of the two breaks
    // below.
    for (int pass = 0;; ++pass) {
        if (fixedMap) {
            // The first pass has already shrunk this framing, so the second starts again from the
            // full window; shrinking twice would lose ground.
            if (pass > 0) framing = frameWindow(source, request.window, MapWidth, MapHeight);
            shrinkIntoMap(source, framing, wanted, MapWidth, MapHeight);
            if (!framing.error.empty()) return fail(source.name, framing.error);
            // The room left by shrinking is also the most that the view may use in this pass.
            available = framing.margins;
        } else if (!classic) {
            // Here the window keeps its size and the map reaches out from it, within what the data
            // has.
            extendMap(source, framing, wanted, available);
        }
        form = mapForm(request.sizes, framing);
        cellAcross = framing.map.across / form.width;
        const double cellDown = framing.map.depth / form.height;
        // Samples 0 and width - 1 lie 191 scene units apart.
        unitAcross = form.fine ? cellAcross * (form.width - 1) / (MapWidth - 1) : cellAcross;
        const double samplesAcross = cellAcross / framing.sampleAcross;
        const double samplesDown = cellDown / framing.sampleDown;
        // Above 1 where samples are coarser than cells: 30 m samples under 10 m cells give 3. The
        // smaller ratio is used, so the coarser direction decides.
        const double cellsPerSample = 1.0 / std::min(samplesAcross, samplesDown);

        // Large maps raise the limit to one and a half samples a cell: a side of 4095 allows 6142,
        // while the classic map stays at 2048.
        const int gridSide = std::max(MaxGridSide, 3 * std::max(form.width, form.height) / 2);
        const SampleGrid samples = readSamples(source, framing.pixelBox, samplesAcross, samplesDown,
                                               gridSide, request.progress);
        if (!samples.error.empty()) return fail(source.name, samples.error);
        // Smaller than a sample, the window is that sample: no slope drawn
        // between samples it does not reach.
        const bool withinASample = samplesAcross * form.width < 2 || samplesDown * form.height < 2;
        // An empty list marks no cell as outside. Then cells beyond the data are filled in like
        // other gaps, as the warning above tells the user.
        const std::vector<bool> outside =
            request.allowOutside ? cellsOutside(source, framing, form.width, form.height)
                                 : std::vector<bool>();
        cells = warpToMap(samples, framing, form.width, form.height,
                          cellsPerSample > 1 && !withinASample, outside);
        if (!cells.error.empty()) return fail(source.name, cells.error);
        // No heights at all means that no cell had a valid sample to fill from; the sample counts
        // tell why.
        if (cells.heights.empty()) return fail(source.name, noHeightReason(samples.counts, source));

        // A copy, because the size of a scene unit belongs to this pass and changes when the map
        // grows.
        HeightScaling scaling = request.scaling;
        scaling.cellMetres = unitAcross;
        // The sea comes first: findLakes is given it, and mapHeights needs both masks. Without a
        // sea level both stay empty and nothing becomes water.
        const std::vector<bool> sea = scaling.seaLevel ? findSea(source, framing, cells, form.width,
                                                                 form.height, *scaling.seaLevel)
                                                       : std::vector<bool>();
        samplesPerCell = samplesAcross * samplesDown;
        lakes = scaling.seaLevel ? findLakes(source, framing, cells, form.width, form.height,
                                             samplesPerCell, sea)
                                 : FlatWater{};
        heights = mapHeights(cells.heights, scaling, form, sea, lakes.water);
        heights.earth = source.earth;
        const WindowOnMap onMap = windowOnMap(framing);
        // The window's edges are shares of the map, rounded to the nearest cell border: 0.25 of
        // 385 cells is 96.25, so 96.
        heights.windowLeft = static_cast<int>(std::floor(onMap.left * form.width + 0.5));
        heights.windowRight = static_cast<int>(std::floor(onMap.right * form.width + 0.5));
        heights.windowBack = static_cast<int>(std::floor(onMap.back * form.height + 0.5));
        heights.windowFront = static_cast<int>(std::floor(onMap.front * form.height + 0.5));
        if (framed) {
            ViewRequest viewAsked = request.view;
            viewAsked.classicView = classic;
            // Needs this pass's scaled heights and their window, so it comes after both. Its
            // wanted margins decide whether there is another pass.
            view = placeView(viewAsked, framing, heights, request.window.facing, available);
            if (!view.error.empty()) return fail(source.name, view.error);
        }
        spanned = cellsPerSample;
        // A classic map has no margins to grow, and a second pass is the last even if its view
        // would like still more.
        if (classic || pass == 1) break;
        // Once more where the view that frames the window best shows more
        // ground than the map holds, and the data has it (the default
        // window shrinks to leave it).
        Margins next = view.wanted;
        // The three arrays share one order, left, right, back, front, so that index k means the
        // same side in each.
        const double have[4] = {framing.margins.left, framing.margins.right, framing.margins.back,
                                framing.margins.front};
        const double can[4] = {available.left, available.right, available.back, available.front};
        double* need[4] = {&next.left, &next.right, &next.back, &next.front};
        // A side counts when it needs over 0.02 more than it has, so tiny differences cost no
        // second read. Wanting 0.5 where the data allows 0.3 and the map has 0.3 is no reason to
        // repeat. The default window is not capped, since it can shrink further.
        bool grow = false;
        for (int k = 0; k < 4; ++k)
            grow = grow || (fixedMap ? *need[k] : std::min(*need[k], can[k])) > have[k] + 0.02;
        if (!grow) break;
        // No side gives back ground it already had, so the second map holds at least the first
        // margins wherever the data allowed them.
        for (int k = 0; k < 4; ++k) *need[k] = std::max(*need[k], have[k]);
        wanted = next;
    }
    // For example, 30 m samples under 5 m cells span 6 cells each.
    if (spanned > UpsampleWarning)
        warn("a sample spans " + fixed(spanned, 1) +
             " cells, so the map shows its samples smoothed over; a wider window shows more of "
             "the place");
    const std::string unit = source.picture ? "" : " m";
    const HeightScaling& scaling = request.scaling;
    // One warning at most, the most telling first: a map outside the range or wholly under water
    // may be flat as well, and would otherwise get the plainer last message.
    if (scaling.range && heights.flat)
        warn("its heights " + number(heights.lowest) + " to " + number(heights.highest) + unit +
             " lie outside --range " + number(heights.base) + " " + number(heights.top) +
             ", so the map is flat");
    else if (heights.seaCells == static_cast<long long>(cells.heights.size()))
        warn("every cell is at or below the sea level, so the map is flat water");
    else if (heights.flat)
        warn("every height in the window is " + number(heights.lowest) + ", so the map is flat");
    // Counted by mapHeights in the last pass, so the number fits the map that is written.
    if (scaling.exaggeration && heights.clampedHigh > 0)
        warn(std::to_string(heights.clampedHigh) +
             " cells rise above the top step at --exaggeration " + number(*scaling.exaggeration) +
             " and are cut off there");
    // A hint makes sense just for heights in metres on the Earth, and when no sea level was given.
    if (!scaling.seaLevel && !source.picture && heights.earth)
        if (const std::string hint =
                seaHint(source, framing, cells, form.width, form.height, samplesPerCell);
            !hint.empty())
            result.warnings.push_back("scenegen: hint: " + source.name + ": " + hint);

    // One height file in either case: a PNG for a fine map, a BMP for a classic one.
    if (form.fine) {
        SceneFile map;
        map.path = "malli.png";
        map.map = heights.fine;
        result.files.push_back(std::move(map));
    } else {
        result.files.push_back(pictureFile("malli.bmp", heights.map));
    }
    ImageSize images;
    // A classic scene keeps the default image size.
    if (form.fine) {
        const std::array<int, 2> size = fineImageSize(request.sizes, form.width, form.height);
        images = imageSize(size[0], size[1]);
    }
    std::string look;
    // A look, a snow line or colours asked for take a picture down the other path as well.
    if (source.picture && !request.look && !request.snowLine && !request.colors) {
        // A picture's values are no metres: the seed's own surfaces.
        for (SceneFile& f : makeSurfaces(request.seed, Look::Alpine, images))
            result.files.push_back(std::move(f));
    } else {
        PlaceLook place{request.look, request.snowLine, std::nullopt};
        // Without a place on the globe the latitude stays unset.
        if (framing.frame.located) place.latitude = framing.frame.latitude;
        // Declared out here because place keeps a pointer to it until makePlaceSurfaces has run;
        // inside the block below it would be gone by then.
        Drape drape;
        if (request.colors) {
            std::string why;
            drape =
                drapeColors(*request.colors, framing, cells, form.width, form.height, images, why);
            // The message names the colour raster, not the heights, as that is the one at fault.
            if (!why.empty()) return fail(request.colors->path, why);
            place.drape = &drape;
        }
        // Another body has no snow line of the Earth's, nor its green: rock and sand.
        if (!heights.earth) {
            // Fills in just what the user left open. No height reaches an infinite snow line, so
            // there is no snow.
            if (!place.look) place.look = Look::Arid;
            if (!place.snowLine) place.snowLine = std::numeric_limits<double>::infinity();
        }
        PlaceSurfaces surfaces = makePlaceSurfaces(request.seed, place, heights, images);
        for (SceneFile& f : surfaces.files) result.files.push_back(std::move(f));
        look = surfaces.description;
    }
    // Empty when no view was placed, as for a classic scene without any view request; then neither
    // the file nor its summary is made.
    if (!view.text.empty()) {
        SceneFile file;
        file.path = "view.txt";
        file.text = view.text;
        result.files.push_back(std::move(file));
        result.viewSummary = "scenegen: " + source.name + ": " + view.summary;
    }
    if (!request.previewPath.empty()) {
        // Without a sea level, the sea that the hint's --sea-level 0 would make.
        PreviewWater water;
        // The mask is passed by address with its own width and height, which must describe the
        // same map; heights outlives the preview.
        if (request.scaling.seaLevel)
            water = {request.scaling.seaLevel, &heights.sea, heights.form.width,
                     heights.form.height};
        else if (heights.earth && !source.picture)
            water.seaLevel = 0;
        const Preview preview = writePreview(request.previewPath, request.previewName, source,
                                             framing, view.footprint, water);
        // A preview that cannot be written fails the import, although the scene's files are
        // already in the result.
        if (!preview.error.empty()) return fail(source.name, preview.error);
        result.previewWidth = preview.width;
        result.previewHeight = preview.height;
    }
    // Made last, when all its parts are final. The values follow the order of Summary's fields, so
    // a new field needs its value at the same place here.
    result.summary =
        Summary{source,     framing,       heights,        request, cellAcross,
                unitAcross, cells.missing, lakes.surfaces, look,    request.view.eye.has_value()}
            .line();
    return result;
}

}  // namespace

ElevationScene importElevation(const ElevationRequest& request) {
    GDALAllRegister();
    // Reads go block by block; a small cache keeps memory well below the
    // size of a large raster.
    if (GDALGetCacheMax64() > CacheBytes) GDALSetCacheMax64(CacheBytes);
    // Has a name so that it lasts until the function returns; an unnamed one would end with its
    // own statement.
    const QuietGdal quiet;
    try {
        return importWith(request);
    } catch (const std::bad_alloc&) {
        // Starts from an empty result, as the half-built one was lost when the exception left
        // importWith. The message names the first height file, so the request must hold at least
        // one.
        ElevationScene result;
        result.error = "scenegen: " + request.heights.front() + ": not enough memory to import it";
        return result;
    }
}
