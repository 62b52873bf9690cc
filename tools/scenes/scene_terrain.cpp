// The height map: a mountain range whose main crest runs across the far side
// of the view, with spurs and valleys running down towards the eye and a low
// valley floor in front.
//
// The renderer looks from (128, 128, 192) down towards -z: the near rows of
// the map (high z, bottom of the picture) fill the bottom of the view and the
// far rows (low z, top of the picture) its top. It blurs the map with a broad
// 21-tap kernel and keeps only 32 height levels (a byte of 0 is the top, 255
// the bottom), so the shapes here are broad and the range is stretched until
// the blurred map still spans nearly all 32 levels.
//
// A fine map starts from the same range, computed on the classic grid, and
// refines it on its own samples: the range interpolated, ridged detail below
// a classic cell, and rain and slides at the finer scale.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/parallel.h"
#include "tools/scenes/scene_noise.h"
#include "tools/scenes/scenes.h"

namespace {

constexpr int W = MapWidth;
constexpr int H = MapHeight;
// Noise lattices this long never repeat across the map.
constexpr int LongPeriod = 1 << 12;
// Just below the top of the byte range: 255 / 8.
constexpr float MaxHeight = 31.87f;
constexpr float FrontDrop = 0.9f;
constexpr float ValleyFloor = 2.0f;

using Field = std::vector<float>;  // cell (x, z) at W * z + x

NoiseLayer layer(std::uint64_t seed, std::uint64_t salt) {
    return {mix64(seed ^ mix64(salt)), LongPeriod, LongPeriod};
}

// The noise layers of the relief.
struct ReliefLayers {
    NoiseLayer warpX, warpZ, ridges, hills, crest, bulk;
};

ReliefLayers reliefLayers(std::uint64_t seed) {
    return {layer(seed, 11), layer(seed, 12), layer(seed, 13),
            layer(seed, 14), layer(seed, 15), layer(seed, 16)};
}

// The ridges at a point (x, z in classic cells), before equalizing; finer
// octaves of the ridged noise below the classic five, for a finer map.
float ridgesAt(const ReliefLayers& l, float fx, float fz, int finer) {
    // A warped domain bends the ridge lines away from the lattice.
    const float wx = fx + 10.0f * fractalNoise(l.warpX, fx / 50.0f, fz / 50.0f, 3);
    const float wz = fz + 10.0f * fractalNoise(l.warpZ, fx / 50.0f, fz / 50.0f, 3);
    const float ridged = ridgedNoise(l.ridges, wx / 40.0f, wz / 34.0f, 5 + finer);
    const float rolling = 0.5f + 0.5f * fractalNoise(l.hills, wx / 36.0f, wz / 36.0f, 4);
    return 0.8f * ridged + 0.2f * rolling;
}

// The mass under the ridges at a point. The main crest wanders across the
// back; the mass falls away towards the eye, to foothills in front, and a
// little behind the crest. It is lower on the left, where the sun stands,
// so that fewer long shadows fall across the view.
float massAt(const ReliefLayers& l, float fx, float fz) {
    const float crestZ = 22.0f + 10.0f * fractalNoise(l.crest, fx / 70.0f, 0.5f, 2);
    const float ahead = fz - crestZ;
    const float front = 1.0f - FrontDrop * smoothstep(30.0f, 115.0f, ahead);
    const float behind = smoothstep(-50.0f, 0.0f, ahead);
    const float lump =
        0.75f + 0.5f * (0.5f + 0.5f * fractalNoise(l.bulk, fx / 60.0f, fz / 60.0f, 2));
    return front * (0.7f + 0.3f * behind) * lump * (0.6f + 0.4f * fx / (W - 1));
}

// A ridge value's rank among the classic map's, 0 for the lowest to 1 for
// the highest, cubed: most of the ground ends up low and only the crests
// high, whatever the noise's own distribution. Between two of them the
// rank runs on linearly, so that a finer map's ridges stay smooth.
float equalized(const Field& sorted, float v) {
    const float last = static_cast<float>(sorted.size() - 1);
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), v);
    float rank = static_cast<float>(at - sorted.begin());
    if (at != sorted.begin() && at != sorted.end() && *at != v)
        rank -= (*at - v) / (*at - *(at - 1));
    const float q = rank / last;
    return q * q * q;
}

// The relief before scaling, in arbitrary units, and the classic ridges sorted.
struct Relief {
    Field heights;
    Field sorted;
};

Relief mountainRelief(const ReliefLayers& l) {
    Field ridgeField(static_cast<std::size_t>(W * H));
    for (int z = 0; z < H; ++z)
        for (int x = 0; x < W; ++x)
            ridgeField[static_cast<std::size_t>(W * z + x)] =
                ridgesAt(l, static_cast<float>(x), static_cast<float>(z), 0);
    Relief r{Field(ridgeField.size()), ridgeField};
    std::sort(r.sorted.begin(), r.sorted.end());
    for (int z = 0; z < H; ++z)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = static_cast<std::size_t>(W * z + x);
            r.heights[i] = massAt(l, static_cast<float>(x), static_cast<float>(z)) *
                           equalized(r.sorted, ridgeField[i]);
        }
    return r;
}

// The samples a field covers; the classic map's unless said otherwise.
struct Grid {
    int width = W;
    int height = H;
};

// Thermal relaxation: material slides off slopes steeper than talus (height
// per cell) to the lower neighbours, which rounds needles and fills gullies.
void relaxSlopes(Field& f, float talus, int iterations, Grid g = {}) {
    constexpr int Dx[4] = {1, -1, 0, 0};
    constexpr int Dz[4] = {0, 0, 1, -1};
    Field delta(f.size());
    for (int it = 0; it < iterations; ++it) {
        delta.assign(f.size(), 0.0f);
        for (int z = 0; z < g.height; ++z) {
            for (int x = 0; x < g.width; ++x) {
                const std::size_t c = static_cast<std::size_t>(g.width) * z + x;
                for (int k = 0; k < 4; ++k) {
                    const int nx = x + Dx[k];
                    const int nz = z + Dz[k];
                    if (nx < 0 || nx >= g.width || nz < 0 || nz >= g.height) continue;
                    const std::size_t n = static_cast<std::size_t>(g.width) * nz + nx;
                    const float drop = f[c] - f[n];
                    if (drop > talus) {
                        const float moved = 0.2f * (drop - talus);
                        delta[c] -= moved;
                        delta[n] += moved;
                    }
                }
            }
        }
        for (std::size_t i = 0; i < f.size(); ++i) f[i] += delta[i];
    }
}

// Erosion brush: weights falling off linearly within its radius, summing to 1.
struct Tap {
    int dx;
    int dz;
    float weight;
};

std::vector<Tap> erosionBrush(int radius) {
    std::vector<Tap> brush;
    float brushSum = 0.0f;
    for (int dz = -radius; dz <= radius; ++dz) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx * dx + dz * dz));
            if (d <= static_cast<float>(radius)) {
                brush.push_back({dx, dz, static_cast<float>(radius) + 0.5f - d});
                brushSum += brush.back().weight;
            }
        }
    }
    for (Tap& t : brush) t.weight /= brushSum;
    return brush;
}

float& cellOf(Field& f, Grid g, int x, int z) {
    return f[static_cast<std::size_t>(g.width) * z + x];
}

// The bilinear height at a point between cells and its gradient.
struct Slope {
    float height;
    float gx;
    float gz;
};

Slope slopeAt(Field& f, Grid g, float px, float pz) {
    const int x = static_cast<int>(px);
    const int z = static_cast<int>(pz);
    const float u = px - static_cast<float>(x);
    const float v = pz - static_cast<float>(z);
    const float h00 = cellOf(f, g, x, z), h10 = cellOf(f, g, x + 1, z),
                h01 = cellOf(f, g, x, z + 1), h11 = cellOf(f, g, x + 1, z + 1);
    return Slope{h00 * (1 - u) * (1 - v) + h10 * u * (1 - v) + h01 * (1 - u) * v + h11 * u * v,
                 (h10 - h00) * (1 - v) + (h11 - h01) * v, (h01 - h00) * (1 - u) + (h11 - h10) * u};
}

// One drop of rain on its way down: where it is, where it goes, how fast,
// how much water it still has and the sediment it carries.
struct Droplet {
    float px;
    float pz;
    float dirX = 0.0f;
    float dirZ = 0.0f;
    float speed = 1.0f;
    float water = 1.0f;
    float sediment = 0.0f;
};

constexpr float Inertia = 0.1f;
constexpr float Capacity = 4.0f;
constexpr float MinCapacity = 0.01f;
constexpr float ErodeRate = 0.2f;
constexpr float DepositRate = 0.3f;
constexpr float Evaporation = 0.02f;
constexpr float Gravity = 4.0f;

// A rainfall: how many drops, how far each runs, the brush it erodes with
// and the salt of where the drops fall.
struct Rain {
    int droplets;
    int steps;
    int brushRadius;
    std::uint64_t salt;
};

// The classic map's rain: long runs that cut its valleys.
constexpr Rain ClassicRain = {8000, 80, 3, 0xE805u};

// Moves the drop one cell along the slope, eroding or depositing around the
// cell it left; false once it stops or leaves the map.
bool stepDroplet(Field& f, Grid g, const std::vector<Tap>& brush, Droplet& r) {
    const int cx = static_cast<int>(r.px);
    const int cz = static_cast<int>(r.pz);
    const float u = r.px - static_cast<float>(cx);
    const float v = r.pz - static_cast<float>(cz);
    const Slope here = slopeAt(f, g, r.px, r.pz);
    r.dirX = r.dirX * Inertia - here.gx * (1.0f - Inertia);
    r.dirZ = r.dirZ * Inertia - here.gz * (1.0f - Inertia);
    const float len = std::sqrt(r.dirX * r.dirX + r.dirZ * r.dirZ);
    if (len < 1.0e-6f) return false;
    r.dirX /= len;
    r.dirZ /= len;
    r.px += r.dirX;
    r.pz += r.dirZ;
    const bool inside = r.px >= 1.0f && r.px < static_cast<float>(g.width - 2) && r.pz >= 1.0f &&
                        r.pz < static_cast<float>(g.height - 2);
    if (!inside) return false;
    const float drop = slopeAt(f, g, r.px, r.pz).height - here.height;
    const float capacity = std::max(-drop * r.speed * r.water * Capacity, MinCapacity);
    if (r.sediment > capacity || drop > 0.0f) {
        // Fill the pit behind, or shed what the water cannot carry.
        const float amount =
            drop > 0.0f ? std::min(drop, r.sediment) : (r.sediment - capacity) * DepositRate;
        r.sediment -= amount;
        cellOf(f, g, cx, cz) += amount * (1 - u) * (1 - v);
        cellOf(f, g, cx + 1, cz) += amount * u * (1 - v);
        cellOf(f, g, cx, cz + 1) += amount * (1 - u) * v;
        cellOf(f, g, cx + 1, cz + 1) += amount * u * v;
    } else {
        const float amount = std::min((capacity - r.sediment) * ErodeRate, -drop);
        for (const Tap& t : brush) {
            const int x = cx + t.dx;
            const int z = cz + t.dz;
            if (x < 0 || x >= g.width || z < 0 || z >= g.height) continue;
            const float take = std::min(cellOf(f, g, x, z), amount * t.weight);
            cellOf(f, g, x, z) -= take;
            r.sediment += take;
        }
    }
    r.speed = std::sqrt(std::max(r.speed * r.speed - drop * Gravity, 0.0f));
    r.water *= 1.0f - Evaporation;
    return true;
}

// Rain erosion: droplets run downhill, pick up material where they speed up
// and drop it where they slow down or flatten out, which cuts branching
// valleys and leaves sharp spurs between them.
void erodeByRain(Field& f, std::uint64_t seed, Rain rain, Grid g = {}) {
    if (g.width < 4 || g.height < 4) return;
    const std::vector<Tap> brush = erosionBrush(rain.brushRadius);
    Rng rng{mix64(seed ^ rain.salt)};
    for (int d = 0; d < rain.droplets; ++d) {
        const float px = 1.0f + nextUnit(rng) * static_cast<float>(g.width - 3);
        const float pz = 1.0f + nextUnit(rng) * static_cast<float>(g.height - 3);
        Droplet drop{px, pz};
        for (int step = 0; step < rain.steps && stepDroplet(f, g, brush, drop); ++step) {
        }
    }
}

// Scales f linearly so that its blurred form runs from lowest to highest.
// Cells beyond the byte range are clipped, which lowers the blurred peaks,
// so the stretch is repeated a few times. Gives the scale of the passes.
float stretchToRange(Field& f, float lowest, float highest) {
    float total = 1.0f;
    for (int pass = 0; pass < 4; ++pass) {
        const Field blurred = blurLikeRenderer(f);
        float lo = blurred[0];
        float hi = blurred[0];
        for (const float v : blurred) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        const float scale = (highest - lowest) / (hi - lo);
        total *= scale;
        for (float& v : f) {
            v = lowest + (v - lo) * scale;
            v = v < 0.0f ? 0.0f : (v > MaxHeight ? MaxHeight : v);
        }
    }
    return total;
}

// A floor under the valleys, tilted up to the right and to the back: the
// renderer's few terrace steps on it then face the sun and cast no shadow
// stripes. x and z in classic cells.
float valleyFloor(float x, float z) {
    const float right = x / (W - 1);
    const float back = (static_cast<float>(H - 1) - z) / (H - 1);
    return ValleyFloor * (right + back);
}

// The classic range before its heights are rounded to bytes, 0 to 31.7,
// the relief it came from and the scale from that relief to its heights.
struct ClassicRange {
    Field heights;
    Relief relief;
    float scale = 1.0f;
};

ClassicRange classicRange(std::uint64_t seed) {
    ClassicRange range{{}, mountainRelief(reliefLayers(seed)), 1.0f};
    Field& f = range.heights;
    f = range.relief.heights;
    // Work in renderer height units (0 to 32) so that the talus is a slope.
    range.scale = stretchToRange(f, 0.0f, 32.0f);
    erodeByRain(f, seed, ClassicRain);
    relaxSlopes(f, 1.6f, 20);
    range.scale *= stretchToRange(f, 0.0f, 31.7f);
    for (int z = 0; z < H; ++z) {
        for (int x = 0; x < W; ++x) {
            float& v = f[static_cast<std::size_t>(W * z + x)];
            const float floor = valleyFloor(static_cast<float>(x), static_cast<float>(z));
            v = v < floor ? floor : v;
        }
    }
    return range;
}

// Catmull-Rom through b and c (t from 0 to 1), a and d beyond them.
float cubic(float a, float b, float c, float d, float t) {
    return b +
           0.5f * t *
               (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
}

// The classic field at a point between its cells (x, z in cells), edges
// repeated; exact on the cells themselves.
float classicAt(const Field& f, float x, float z) {
    const int ix = static_cast<int>(x);
    const int iz = static_cast<int>(z);
    const float tx = x - static_cast<float>(ix);
    const float tz = z - static_cast<float>(iz);
    auto at = [&](int cx, int cz) {
        cx = cx < 0 ? 0 : (cx > W - 1 ? W - 1 : cx);
        cz = cz < 0 ? 0 : (cz > H - 1 ? H - 1 : cz);
        return f[static_cast<std::size_t>(W * cz + cx)];
    };
    float rows[4];
    for (int k = 0; k < 4; ++k)
        rows[k] = cubic(at(ix - 1, iz - 1 + k), at(ix, iz - 1 + k), at(ix + 1, iz - 1 + k),
                        at(ix + 2, iz - 1 + k), tx);
    return cubic(rows[0], rows[1], rows[2], rows[3], tz);
}

// The share of the finer relief a fine map takes: the classic rain has worn
// away the rest of it.
constexpr float FineRelief = 0.25f;

// The classic field smoothed by 1 2 1 each way, edges repeated.
Field binomial(const Field& f) {
    constexpr float K[3] = {0.25f, 0.5f, 0.25f};
    Field out(f.size());
    for (int z = 0; z < H; ++z)
        for (int x = 0; x < W; ++x) {
            float sum = 0.0f;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int cx = x + i < 0 ? 0 : (x + i > W - 1 ? W - 1 : x + i);
                    const int cz = z + j < 0 ? 0 : (z + j > H - 1 ? H - 1 : z + j);
                    sum += K[i + 1] * K[j + 1] * f[static_cast<std::size_t>(W * cz + cx)];
                }
            out[static_cast<std::size_t>(W * z + x)] = sum;
        }
    return out;
}

// Octaves of the ridged noise below the classic five, down to four
// samples a wavelength (the fifth's is 2.5 cells).
constexpr float FinestWavelength = 40.0f / 16.0f;
constexpr float FinestSamples = 4.0f;

int finerOctaves(float samplesPerCell) {
    int n = 0;
    for (float wavelength = FinestWavelength / 2.0f; wavelength * samplesPerCell >= FinestSamples;
         wavelength /= 2.0f)
        ++n;
    return n;
}

// The fine map's own rain, in a field whose heights are scaled to its
// samples: many short runs that cut gullies between the classic valleys.
Rain fineRain(Grid g) {
    const long long samples = static_cast<long long>(g.width) * g.height;
    return {static_cast<int>(samples / 16), 32, 2, 0xF1E5u};
}

}  // namespace

std::vector<float> blurLikeRenderer(const std::vector<float>& f, int width, int height) {
    float weights[21];
    for (int k = -10; k <= 10; ++k) {
        const float d = static_cast<float>((k < 0 ? -k : k) + 4);
        weights[k + 10] = 1.0f / (d * d);
    }
    auto clampTo = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    const auto at = [width](int x, int z) { return static_cast<std::size_t>(width) * z + x; };
    Field rows(f.size());
    Field out(f.size());
    for (int z = 0; z < height; ++z) {
        for (int x = 0; x < width; ++x) {
            float s = 0.0f;
            float w = 0.0f;
            for (int k = -10; k <= 10; ++k) {
                s += weights[k + 10] * f[at(clampTo(x + k, width - 1), z)];
                w += weights[k + 10];
            }
            rows[at(x, z)] = s / w;
        }
    }
    for (int z = 0; z < height; ++z) {
        for (int x = 0; x < width; ++x) {
            float s = 0.0f;
            float w = 0.0f;
            for (int k = -10; k <= 10; ++k) {
                s += weights[k + 10] * rows[at(x, clampTo(z + k, height - 1))];
                w += weights[k + 10];
            }
            out[at(x, z)] = s / w;
        }
    }
    return out;
}

Picture makeHeightMap(std::uint64_t seed) {
    const Field f = classicRange(seed).heights;
    Picture pic{W, H, std::vector<std::uint8_t>(static_cast<std::size_t>(3 * W * H))};
    for (std::size_t i = 0; i < f.size(); ++i) {
        // Height h covers the eight bytes 255 - 8h - 7 .. 255 - 8h.
        const auto grey = static_cast<std::uint8_t>(255 - static_cast<int>(f[i] * 8.0f));
        pic.rgb[3 * i] = grey;
        pic.rgb[3 * i + 1] = grey;
        pic.rgb[3 * i + 2] = grey;
    }
    return pic;
}

FineMap makeFineHeightMap(std::uint64_t seed, int width, int height) {
    ClassicRange classic = classicRange(seed);
    const ReliefLayers layers = reliefLayers(seed);
    const Grid g{width, height};
    // Sample (c, r) lies at x = 191 c / (width - 1), z = 127 r / (height - 1).
    const float cellX = static_cast<float>(W - 1) / static_cast<float>(width - 1);
    const float cellZ = static_cast<float>(H - 1) / static_cast<float>(height - 1);
    const float perCellX = 1.0f / cellX;
    const float perCellZ = 1.0f / cellZ;
    const float perCell = perCellX < perCellZ ? perCellX : perCellZ;
    const int finer = finerOctaves(perCell);
    // The classic cells' own bumps would stand as knolls between the finer
    // samples: smoothed away, the finer ridges and rain take their place.
    if (finer > 0) classic.heights = binomial(classic.heights);
    Field f(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    WorkerPool pool;
    parallelFor(pool, height, pool.size(), [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            for (int c = 0; c < width; ++c) {
                const float x = static_cast<float>(c) * cellX;
                const float z = static_cast<float>(r) * cellZ;
                float v = classicAt(classic.heights, x, z);
                if (finer > 0) {
                    // The relief the classic cells cannot hold: the ridges at
                    // the sample itself against those between the cells, at
                    // the classic scale, on the mountains more than in the
                    // valleys the rain has cut.
                    const float here =
                        massAt(layers, x, z) *
                        equalized(classic.relief.sorted, ridgesAt(layers, x, z, finer));
                    const float between = classicAt(classic.relief.heights, x, z);
                    v += FineRelief * smoothstep(1.0f, 8.0f, v) * classic.scale * (here - between);
                }
                f[static_cast<std::size_t>(width) * r + c] = v;
            }
    });
    if (finer > 0) {
        // Heights per sample as steep as the classic ones per cell, so that
        // the classic talus and drop physics hold.
        for (float& v : f) v *= perCell;
        erodeByRain(f, seed, fineRain(g), g);
        relaxSlopes(f, 1.6f, 4, g);
        for (float& v : f) v /= perCell;
    }
    FineMap map{width, height, std::vector<std::uint16_t>(f.size())};
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const std::size_t i = static_cast<std::size_t>(width) * r + c;
            const float floor =
                valleyFloor(static_cast<float>(c) * cellX, static_cast<float>(r) * cellZ);
            float v = f[i] < floor ? floor : f[i];
            v = v < 0.0f ? 0.0f : (v > FineTopHeight ? FineTopHeight : v);
            map.samples[i] =
                static_cast<std::uint16_t>(65535 - static_cast<int>(v * FineValuesPerUnit + 0.5f));
        }
    return map;
}
