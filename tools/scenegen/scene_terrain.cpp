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

#include "tools/scenegen/scene_noise.h"
#include "tools/scenegen/scenegen.h"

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

// Replaces every value by its rank in the field, 0 for the lowest to 1 for
// the highest, cubed: most of the ground ends up low and only the crests
// high, whatever the noise's own distribution.
void equalize(Field& f) {
    Field sorted = f;
    std::sort(sorted.begin(), sorted.end());
    const float last = static_cast<float>(sorted.size() - 1);
    for (float& v : f) {
        const auto rank = std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin();
        const float q = static_cast<float>(rank) / last;
        v = q * q * q;
    }
}

// Raw relief before scaling, in arbitrary units.
Field mountainRelief(std::uint64_t seed) {
    const NoiseLayer warpX = layer(seed, 11);
    const NoiseLayer warpZ = layer(seed, 12);
    const NoiseLayer ridges = layer(seed, 13);
    const NoiseLayer hills = layer(seed, 14);
    const NoiseLayer crest = layer(seed, 15);
    const NoiseLayer bulk = layer(seed, 16);

    Field ridgeField(static_cast<std::size_t>(W * H));
    for (int z = 0; z < H; ++z) {
        for (int x = 0; x < W; ++x) {
            const float fx = static_cast<float>(x);
            const float fz = static_cast<float>(z);
            // A warped domain bends the ridge lines away from the lattice.
            const float wx = fx + 10.0f * fractalNoise(warpX, fx / 50.0f, fz / 50.0f, 3);
            const float wz = fz + 10.0f * fractalNoise(warpZ, fx / 50.0f, fz / 50.0f, 3);
            const float ridged = ridgedNoise(ridges, wx / 40.0f, wz / 34.0f, 5);
            const float rolling = 0.5f + 0.5f * fractalNoise(hills, wx / 36.0f, wz / 36.0f, 4);
            ridgeField[static_cast<std::size_t>(W * z + x)] = 0.8f * ridged + 0.2f * rolling;
        }
    }
    equalize(ridgeField);

    Field f(ridgeField.size());
    for (int z = 0; z < H; ++z) {
        for (int x = 0; x < W; ++x) {
            const float fx = static_cast<float>(x);
            const float fz = static_cast<float>(z);
            // The main crest wanders across the back; the mass falls away
            // towards the eye, to foothills in front, and a little behind the
            // crest. It is lower on the left, where the sun stands, so that
            // fewer long shadows fall across the view.
            const float crestZ = 22.0f + 10.0f * fractalNoise(crest, fx / 70.0f, 0.5f, 2);
            const float ahead = fz - crestZ;
            const float front = 1.0f - FrontDrop * smoothstep(30.0f, 115.0f, ahead);
            const float behind = smoothstep(-50.0f, 0.0f, ahead);
            const float lump =
                0.75f + 0.5f * (0.5f + 0.5f * fractalNoise(bulk, fx / 60.0f, fz / 60.0f, 2));
            const float mass = front * (0.7f + 0.3f * behind) * lump * (0.6f + 0.4f * fx / (W - 1));
            f[static_cast<std::size_t>(W * z + x)] =
                mass * ridgeField[static_cast<std::size_t>(W * z + x)];
        }
    }
    return f;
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
// so the stretch is repeated a few times.
void stretchToRange(Field& f, float lowest, float highest) {
    for (int pass = 0; pass < 4; ++pass) {
        const Field blurred = blurLikeRenderer(f);
        float lo = blurred[0];
        float hi = blurred[0];
        for (const float v : blurred) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        const float scale = (highest - lowest) / (hi - lo);
        for (float& v : f) {
            v = lowest + (v - lo) * scale;
            v = v < 0.0f ? 0.0f : (v > MaxHeight ? MaxHeight : v);
        }
    }
}

// A floor under the valleys, tilted up to the right and to the back: the
// renderer's few terrace steps on it then face the sun and cast no shadow
// stripes. x and z in classic cells.
float valleyFloor(float x, float z) {
    const float right = x / (W - 1);
    const float back = (static_cast<float>(H - 1) - z) / (H - 1);
    return ValleyFloor * (right + back);
}

// The classic range before its heights are rounded to bytes, 0 to 31.7.
Field classicRange(std::uint64_t seed) {
    Field f = mountainRelief(seed);
    // Work in renderer height units (0 to 32) so that the talus is a slope.
    stretchToRange(f, 0.0f, 32.0f);
    erodeByRain(f, seed, ClassicRain);
    relaxSlopes(f, 1.6f, 20);
    stretchToRange(f, 0.0f, 31.7f);
    for (int z = 0; z < H; ++z) {
        for (int x = 0; x < W; ++x) {
            float& v = f[static_cast<std::size_t>(W * z + x)];
            const float floor = valleyFloor(static_cast<float>(x), static_cast<float>(z));
            v = v < floor ? floor : v;
        }
    }
    return f;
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

// Detail finer than a classic cell: ridged octaves down to four samples a
// wavelength, each as high as a tenth of its wavelength, on the mountains
// more than on the valley floors.
constexpr float DetailWavelength = 2.0f;  // classic cells, the first octave
constexpr float DetailHeight = 0.3f;      // per cell of wavelength
constexpr float FinestSamples = 4.0f;     // samples a wavelength, at least

int detailOctaves(float samplesPerCell) {
    int n = 0;
    for (float wavelength = DetailWavelength; wavelength * samplesPerCell >= FinestSamples;
         wavelength /= 2.0f)
        ++n;
    return n;
}

float detailAt(std::uint64_t seed, int octaves, float x, float z) {
    float sum = 0.0f;
    float wavelength = DetailWavelength;
    for (int k = 0; k < octaves; ++k) {
        const NoiseLayer l = layer(seed, 40 + static_cast<std::uint64_t>(k));
        const float n = gradientNoise(l, x / wavelength, z / wavelength);
        const float ridge = 0.5f - std::fabs(1.4f * n);
        sum += DetailHeight * wavelength * ridge;
        wavelength /= 2.0f;
    }
    return sum;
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
    const Field f = classicRange(seed);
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
    const Field classic = classicRange(seed);
    const Grid g{width, height};
    // Sample (c, r) lies at x = 191 c / (width - 1), z = 127 r / (height - 1).
    const float cellX = static_cast<float>(W - 1) / static_cast<float>(width - 1);
    const float cellZ = static_cast<float>(H - 1) / static_cast<float>(height - 1);
    const float perCellX = 1.0f / cellX;
    const float perCellZ = 1.0f / cellZ;
    const float perCell = perCellX < perCellZ ? perCellX : perCellZ;
    const int octaves = detailOctaves(perCell);
    Field f(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const float x = static_cast<float>(c) * cellX;
            const float z = static_cast<float>(r) * cellZ;
            const float base = classicAt(classic, x, z);
            const float mountain = smoothstep(1.0f, 10.0f, base);
            f[static_cast<std::size_t>(width) * r + c] =
                base + mountain * detailAt(seed, octaves, x, z);
        }
    if (octaves > 0) {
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
            v = v > FineTop ? FineTop : v;
            map.samples[i] =
                static_cast<std::uint16_t>(65535 - static_cast<int>(v * FineSteps + 0.5f));
        }
    return map;
}
