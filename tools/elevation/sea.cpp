#include "tools/elevation/sea.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>

#include "tools/scenes/numbers.h"

namespace {

// Nodata beside ground at most this many metres above the level is the sea
// a raster leaves out; beside higher ground (a country's border) it is not.
constexpr double CoastRise = 20;
// The ground around the map: this many times its size each way, on a grid
// of about this many cells across, but no wider than the frame holds on the
// Earth; at less than MinimumAround times the map it is not read.
constexpr double Around = 5;
constexpr int AroundColumns = 384;
constexpr double FarthestAround = 1.0e7;
constexpr double MinimumAround = 1.5;
constexpr int AroundInside = 16;  // points along each side of the ground's interior
constexpr double BoxMargin = 2;
// The share of the map that sea stored as 0 m or as nodata covers at least.
constexpr double SeaShare = 0.01;
// A flat water surface: heights within this share of the height (at least
// of a metre) of each other, on at least this share of the map's cells and
// this many of the data's samples; below it at most this share of its cells
// more (the ring a resampling leaves), and the map's edge at most this share
// of its border.
constexpr double FlatTolerance = 1e-6;
constexpr double FlatShare = 0.005;
constexpr double FlatSamples = 64;
constexpr double LowerRing = 0.1;
constexpr double EdgeBorder = 1.0 / 3;
// In the coarser ground around the map, whose cells are as low as their
// lowest sample, its outlets (the Nile leaving Victoria) may lie lower
// along up to this share of its border; a terrace's downhill side is about
// half of it.
constexpr double LowerBorder = 0.2;
// The samples over which a resampling bends a flat surface towards its shore.
constexpr double ShoreReach = 1.5;

struct Grid {
    int width;
    int height;
    std::size_t at(int x, int y) const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(y) +
               static_cast<std::size_t>(x);
    }
    bool onEdge(int x, int y) const {
        return x == 0 || y == 0 || x == width - 1 || y == height - 1;
    }
};

constexpr std::array<std::array<int, 2>, 4> Sides = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

CellOrigin originOf(const CellHeights& cells, std::size_t i) {
    return cells.origins.empty() ? CellOrigin::Samples : cells.origins[i];
}

// The nodata cells that stand for sea: regions (joined by corners too)
// that reach the edge beside ground whose median height is near the level.
std::vector<bool> leftOutSea(const CellHeights& cells, const Grid& g, double level) {
    std::vector<bool> water(cells.heights.size(), false);
    std::vector<bool> seen(cells.heights.size(), false);
    for (int y0 = 0; y0 < g.height; ++y0)
        for (int x0 = 0; x0 < g.width; ++x0) {
            if (seen[g.at(x0, y0)] || originOf(cells, g.at(x0, y0)) != CellOrigin::NoData) continue;
            std::vector<std::size_t> members;
            std::vector<double> beside;
            bool edge = false;
            std::deque<std::array<int, 2>> queue{{x0, y0}};
            seen[g.at(x0, y0)] = true;
            while (!queue.empty()) {
                const auto [x, y] = queue.front();
                queue.pop_front();
                members.push_back(g.at(x, y));
                edge = edge || g.onEdge(x, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= g.width || ny >= g.height) continue;
                        const std::size_t n = g.at(nx, ny);
                        const CellOrigin o = originOf(cells, n);
                        if (o == CellOrigin::Samples && (dx == 0 || dy == 0))
                            beside.push_back(cells.heights[n]);
                        if (o == CellOrigin::NoData && !seen[n]) {
                            seen[n] = true;
                            queue.push_back({nx, ny});
                        }
                    }
            }
            if (!edge || beside.empty()) continue;
            auto middle = beside.begin() + static_cast<std::ptrdiff_t>(beside.size() / 2);
            std::nth_element(beside.begin(), middle, beside.end());
            if (*middle <= level + CoastRise)
                for (const std::size_t m : members) water[m] = true;
        }
    return water;
}

// The ground around the map: a window of the same facing, Around times as
// large, centred on the map; in a frame on the Earth no larger than
// FarthestAround, so that a large map still looks beyond its edges.
MapWindow aroundWindow(const Framing& framing, const std::array<double, 6>& gt, int width,
                       int height) {
    MapWindow w = framing.window;
    w.centre = {gt[0] + width / 2.0 * gt[1] + height / 2.0 * gt[2],
                gt[3] + width / 2.0 * gt[4] + height / 2.0 * gt[5]};
    const double across = width * std::hypot(gt[1], gt[4]);
    const double depth = height * std::hypot(gt[2], gt[5]);
    const double factor =
        framing.frame.srs ? std::min(Around, FarthestAround / std::max(across, depth)) : Around;
    w.across = factor * across;
    w.depth = factor * depth;
    return w;
}

// The columns and rows of the raster under the ground around the map, as
// the import's own box is made; false when none.
bool aroundBox(const HeightSource& source, const Framing& framing, const MapWindow& w,
               double box[4]) {
    std::vector<FramePoint> points = windowOutline(w);
    for (int i = 0; i <= AroundInside; ++i)
        for (int j = 0; j <= AroundInside; ++j)
            points.push_back(w.at(1.0 * i / AroundInside, 1.0 * j / AroundInside));
    double lo[2] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[2] = {-lo[0], -lo[1]};
    for (const FramePoint& p : framePixels(source, framing.frame, points)) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        lo[0] = std::min(lo[0], p.x);
        lo[1] = std::min(lo[1], p.y);
        hi[0] = std::max(hi[0], p.x);
        hi[1] = std::max(hi[1], p.y);
    }
    if (!(lo[0] <= hi[0])) return false;
    box[1] = std::clamp(std::floor(lo[1] - BoxMargin), 0.0, 1.0 * source.height);
    box[3] = std::clamp(std::ceil(hi[1] + BoxMargin), 0.0, 1.0 * source.height);
    if (source.wrapsAround) {
        box[0] = std::floor(lo[0] - BoxMargin);
        box[2] = std::min(std::ceil(hi[0] + BoxMargin), box[0] + source.width);
    } else {
        box[0] = std::clamp(std::floor(lo[0] - BoxMargin), 0.0, 1.0 * source.width);
        box[2] = std::clamp(std::ceil(hi[0] + BoxMargin), 0.0, 1.0 * source.width);
    }
    return box[0] < box[2] && box[1] < box[3];
}

// The ground around a map, read coarser, each cell as low as its lowest
// sample (so that narrow water keeps its way out); no heights when that
// ground cannot be read or is hardly wider than the map.
struct GroundAround {
    MapWindow window;
    int columns = 0;
    int rows = 0;
    CellHeights ground;
    // The around cell under a map cell's centre.
    std::size_t under(const std::array<double, 6>& gt, int x, int y) const {
        const FramePoint p{gt[0] + (x + 0.5) * gt[1] + (y + 0.5) * gt[2],
                           gt[3] + (x + 0.5) * gt[4] + (y + 0.5) * gt[5]};
        const FramePoint share = windowShare(window, p);
        const int ax = std::clamp(static_cast<int>(std::floor(share.x * columns)), 0, columns - 1);
        const int ay = std::clamp(static_cast<int>(std::floor(share.y * rows)), 0, rows - 1);
        return static_cast<std::size_t>(columns) * static_cast<std::size_t>(ay) +
               static_cast<std::size_t>(ax);
    }
};

GroundAround aroundGround(const HeightSource& source, const Framing& framing,
                          const CellHeights& cells, int width, int height) {
    GroundAround a;
    a.window = aroundWindow(framing, cells.transform, width, height);
    const MapWindow& around = a.window;
    const double across = width * std::hypot(cells.transform[1], cells.transform[4]);
    if (!(around.across >= MinimumAround * across)) return a;
    const int columns = AroundColumns;
    const int rows =
        std::clamp(static_cast<int>(std::lround(columns * around.depth / around.across)), 2,
                   4 * AroundColumns);
    double box[4];
    if (!aroundBox(source, framing, around, box)) return a;
    auto perCell = [](double cell, double sample) {
        const double n = cell / sample;
        return std::isfinite(n) && n > 0 ? n : 1.0;
    };
    const SampleGrid samples =
        readSamples(source, box, perCell(around.across / columns, framing.sampleAcross),
                    perCell(around.depth / rows, framing.sampleDown), 2 * AroundColumns, false);
    if (!samples.error.empty()) return a;
    CellHeights ground =
        warpSamples(samples, framing.frame, around.transform(columns, rows), columns, rows, "min");
    if (!ground.error.empty() || ground.heights.empty()) return a;
    a.columns = columns;
    a.rows = rows;
    a.ground = std::move(ground);
    return a;
}

// Per map cell on the edge, whether the open sea reaches it through the
// ground around the map; empty (everywhere) when that ground cannot be read.
std::vector<bool> openEdges(const HeightSource& source, const Framing& framing,
                            const CellHeights& cells, int width, int height, double level) {
    const GroundAround around = aroundGround(source, framing, cells, width, height);
    if (around.ground.heights.empty()) return {};
    const std::vector<bool> sea = floodSea(around.ground, around.columns, around.rows, level);
    const Grid g{width, height};
    std::vector<bool> open(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (g.onEdge(x, y)) open[g.at(x, y)] = sea[around.under(cells.transform, x, y)];
    return open;
}

double flatTolerance(double h) { return FlatTolerance * std::max(1.0, std::fabs(h)); }

}  // namespace

std::vector<bool> floodSea(const CellHeights& cells, int width, int height, double level,
                           const std::vector<bool>& open) {
    const Grid g{width, height};
    const std::vector<bool> leftOut = leftOutSea(cells, g, level);
    std::vector<bool> passable(cells.heights.size());
    for (std::size_t i = 0; i < passable.size(); ++i)
        passable[i] =
            leftOut[i] || (originOf(cells, i) == CellOrigin::Samples && cells.heights[i] <= level);
    std::vector<bool> sea(cells.heights.size(), false);
    std::deque<std::array<int, 2>> queue;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = g.at(x, y);
            if (!passable[i]) continue;
            bool seed = leftOut[i] || (g.onEdge(x, y) && (open.empty() || open[i]));
            for (const auto& [dx, dy] : Sides) {
                const int nx = x + dx;
                const int ny = y + dy;
                seed = seed || (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                                originOf(cells, g.at(nx, ny)) == CellOrigin::Outside);
            }
            if (seed) {
                sea[i] = true;
                queue.push_back({x, y});
            }
        }
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        for (const auto& [dx, dy] : Sides) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const std::size_t n = g.at(nx, ny);
            if (!passable[n] || sea[n]) continue;
            sea[n] = true;
            queue.push_back({nx, ny});
        }
    }
    return sea;
}

std::vector<bool> findSea(const HeightSource& source, const Framing& framing,
                          const CellHeights& cells, int width, int height, double level) {
    return floodSea(cells, width, height, level,
                    openEdges(source, framing, cells, width, height, level));
}

namespace {

// Whether a flat surface at h0 on the map is shut in by higher ground in
// the ground around the map too: the surface as it goes on there, from
// under the map's, ends within that ground and, but for its outlets, on
// higher ground.
bool shutInAround(const GroundAround& a, const std::array<double, 6>& gt, int width,
                  const std::vector<std::size_t>& members, double h0) {
    const CellHeights& ground = a.ground;
    const double tolerance = flatTolerance(h0);
    const Grid g{a.columns, a.rows};
    auto level = [&](std::size_t i) {
        return originOf(ground, i) == CellOrigin::Samples &&
               std::fabs(ground.heights[i] - h0) <= tolerance;
    };
    std::vector<bool> seen(ground.heights.size(), false);
    std::vector<std::size_t> queue;
    for (const std::size_t m : members) {
        const std::size_t i = a.under(gt, static_cast<int>(m % static_cast<std::size_t>(width)),
                                      static_cast<int>(m / static_cast<std::size_t>(width)));
        if (seen[i] || !level(i)) continue;
        seen[i] = true;
        queue.push_back(i);
    }
    long long lower = 0;
    long long higher = 0;
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const int x = static_cast<int>(queue[k] % static_cast<std::size_t>(a.columns));
        const int y = static_cast<int>(queue[k] / static_cast<std::size_t>(a.columns));
        for (const auto& [dx, dy] : Sides) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= a.columns || ny >= a.rows) return false;
            const std::size_t n = g.at(nx, ny);
            if (originOf(ground, n) != CellOrigin::Samples) return false;
            if (level(n)) {
                if (!seen[n]) {
                    seen[n] = true;
                    queue.push_back(n);
                }
            } else {
                (ground.heights[n] < h0 ? lower : higher) += 1;
            }
        }
    }
    return static_cast<double>(lower) <= LowerBorder * static_cast<double>(lower + higher);
}

FlatWater flatWaterOn(const CellHeights& cells, int width, int height, double samplesPerCell,
                      const std::vector<bool>& skip, const GroundAround* around) {
    const Grid g{width, height};
    const std::size_t count = cells.heights.size();
    FlatWater out;
    out.water.assign(count, false);
    auto ground = [&](std::size_t i) {
        return originOf(cells, i) == CellOrigin::Samples && (skip.empty() || !skip[i]);
    };
    // The regions of one height, those that hold enough of the data's samples.
    struct Flat {
        double height;
        std::vector<std::size_t> members;
        long long edgeSides = 0;  // sides on the map's edge or nodata
        long long groundSides = 0;
    };
    std::vector<Flat> flats;
    std::vector<bool> gathered(count, false);
    const double least =
        std::max(FlatShare * static_cast<double>(count), FlatSamples / samplesPerCell);
    auto same = [&](std::size_t n, double h) {
        return ground(n) && std::fabs(cells.heights[n] - h) <= flatTolerance(h);
    };
    for (std::size_t seed = 0; seed < count; ++seed) {
        if (!ground(seed) || gathered[seed]) continue;
        gathered[seed] = true;
        // Most cells have no neighbour of their height.
        const int sx = static_cast<int>(seed % static_cast<std::size_t>(width));
        const int sy = static_cast<int>(seed / static_cast<std::size_t>(width));
        bool alone = least > 1;
        for (const auto& [dx, dy] : Sides)
            alone =
                alone && !(sx + dx >= 0 && sy + dy >= 0 && sx + dx < width && sy + dy < height &&
                           same(g.at(sx + dx, sy + dy), cells.heights[seed]));
        if (alone) continue;
        Flat f{cells.heights[seed], {seed}};
        for (std::size_t k = 0; k < f.members.size(); ++k) {
            const int x = static_cast<int>(f.members[k] % static_cast<std::size_t>(width));
            const int y = static_cast<int>(f.members[k] / static_cast<std::size_t>(width));
            for (const auto& [dx, dy] : Sides) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height ||
                    originOf(cells, g.at(nx, ny)) != CellOrigin::Samples) {
                    ++f.edgeSides;
                    continue;
                }
                const std::size_t n = g.at(nx, ny);
                const bool level = same(n, f.height);
                if (level && !gathered[n]) {
                    gathered[n] = true;
                    f.members.push_back(n);
                } else if (!level) {
                    ++f.groundSides;
                }
            }
        }
        if (static_cast<double>(f.members.size()) < least) continue;
        flats.push_back(std::move(f));
    }
    // Per cell the region whose lower ground last took it in, so that no clearing is needed.
    std::vector<int> low(count, -1);
    for (std::size_t id = 0; id < flats.size(); ++id) {
        const Flat& f = flats[id];
        const std::vector<std::size_t>& members = f.members;
        const double h0 = f.height;
        const double tolerance = flatTolerance(h0);
        const double size = static_cast<double>(members.size());
        if (static_cast<double>(f.edgeSides) >
            EdgeBorder * static_cast<double>(f.edgeSides + f.groundSides))
            continue;
        // What lies at or below it beside it, up to more than the ring allows.
        const double ring = LowerRing * size;
        std::vector<std::size_t> queue = members;
        for (const std::size_t m : members) low[m] = static_cast<int>(id);
        long long lower = 0;
        for (std::size_t k = 0; k < queue.size() && static_cast<double>(lower) <= ring; ++k) {
            const int x = static_cast<int>(queue[k] % static_cast<std::size_t>(width));
            const int y = static_cast<int>(queue[k] / static_cast<std::size_t>(width));
            for (const auto& [dx, dy] : Sides) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const std::size_t n = g.at(nx, ny);
                if (low[n] == static_cast<int>(id) || originOf(cells, n) != CellOrigin::Samples ||
                    !(cells.heights[n] <= h0 + tolerance))
                    continue;
                low[n] = static_cast<int>(id);
                queue.push_back(n);
                ++lower;
            }
        }
        if (static_cast<double>(lower) > ring) continue;
        if (around && !shutInAround(*around, cells.transform, width, members, h0)) continue;
        // Where cells are smaller than samples, the resampling bends the
        // surface up towards the shore over the samples' reach before the
        // shore: that is water too.
        const int reach =
            samplesPerCell < 1 ? static_cast<int>(ShoreReach / std::sqrt(samplesPerCell)) : 0;
        std::vector<std::pair<std::size_t, int>> shore;
        for (const std::size_t m : members) {
            out.water[m] = true;
            shore.push_back({m, 0});
        }
        for (std::size_t k = 0; k < shore.size(); ++k) {
            const auto [cell, steps] = shore[k];
            if (steps >= reach) continue;
            const int x = static_cast<int>(cell % static_cast<std::size_t>(width));
            const int y = static_cast<int>(cell / static_cast<std::size_t>(width));
            for (const auto& [dx, dy] : Sides) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const std::size_t n = g.at(nx, ny);
                if (out.water[n] || !ground(n)) continue;
                out.water[n] = true;
                shore.push_back({n, steps + 1});
            }
        }
        out.surfaces.push_back({h0, static_cast<long long>(shore.size())});
    }
    std::stable_sort(out.surfaces.begin(), out.surfaces.end(),
                     [](const FlatSurface& a, const FlatSurface& b) { return a.cells > b.cells; });
    return out;
}

}  // namespace

FlatWater findFlatWater(const CellHeights& cells, int width, int height, double samplesPerCell,
                        const std::vector<bool>& skip) {
    return flatWaterOn(cells, width, height, samplesPerCell, skip, nullptr);
}

FlatWater findLakes(const HeightSource& source, const Framing& framing, const CellHeights& cells,
                    int width, int height, double samplesPerCell, const std::vector<bool>& skip) {
    const GroundAround around = aroundGround(source, framing, cells, width, height);
    return flatWaterOn(cells, width, height, samplesPerCell, skip,
                       around.ground.heights.empty() ? nullptr : &around);
}

std::string seaHint(const HeightSource& source, const Framing& framing, const CellHeights& cells,
                    int width, int height, double samplesPerCell) {
    bool maybe = false;
    for (std::size_t i = 0; i < cells.heights.size() && !maybe; ++i)
        maybe = originOf(cells, i) == CellOrigin::NoData ||
                (originOf(cells, i) == CellOrigin::Samples && cells.heights[i] <= 0);
    const std::vector<bool> sea =
        maybe ? findSea(source, framing, cells, width, height, 0) : std::vector<bool>();
    bool below = false;
    long long zero = 0;
    long long noData = 0;
    for (std::size_t i = 0; i < sea.size(); ++i) {
        if (!sea[i]) continue;
        const bool samples = originOf(cells, i) == CellOrigin::Samples;
        below = below || (samples && cells.heights[i] < 0);
        zero += samples && cells.heights[i] == 0;
        noData += !samples;
    }
    // A few cells at 0 m are low ground, not a sea.
    const double least = SeaShare * static_cast<double>(cells.heights.size());
    std::string hint;
    if (below)
        hint = "the map holds heights below 0 m open to the sea; --sea-level 0 makes them sea";
    else if (static_cast<double>(zero) >= least)
        hint =
            "the map holds ground at 0 m open to its edge, as a sea stored as 0 m is; "
            "--sea-level 0 makes it sea";
    else if (static_cast<double>(noData) >= least)
        hint =
            "nodata along the map's edge lies beside ground near 0 m, as a sea left out of "
            "the data does; --sea-level 0 makes it sea";
    const FlatWater flat = findLakes(source, framing, cells, width, height, samplesPerCell, sea);
    if (flat.surfaces.empty()) return hint;
    const FlatSurface& largest = flat.surfaces.front();
    const std::string what =
        "a flat surface of " +
        fixed(
            100.0 * static_cast<double>(largest.cells) / static_cast<double>(cells.heights.size()),
            1) +
        " % of the map at " + fixed(largest.height, 1) + " m, as a lake's is" +
        (flat.surfaces.size() > 1 ? " (and " + std::to_string(flat.surfaces.size() - 1) + " more)"
                                  : "");
    return hint.empty() ? "the map holds " + what + "; --sea-level (0, say) paints it as water"
                        : hint + ", and paints as water " + what;
}
