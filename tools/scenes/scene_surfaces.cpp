// The seven surface images: rock and snow colour, their relief (parallax)
// maps, normal maps computed from that relief, and the mix mask.
//
// The renderer stretches each image once over the whole terrain (column u
// along x, 191 / (width - 1) units per texel; row v along z, 127 / (height -
// 1) units per texel); a classic scene wraps it beyond, so every pattern
// tiles, and its lattice cells are 1.5 times longer along v than along u on
// a square image, to look round on the ground. A larger image repeats the
// patterns, so that its features keep about their size in texels.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "tools/scenes/scene_noise.h"
#include "tools/scenes/scene_surfaces.h"

namespace {

using Field = std::vector<float>;  // texel (u, v) at width * v + u

std::size_t at(const ImageSize& s, int u, int v) {
    const int wu = (u % s.width + s.width) % s.width;
    const int wv = (v % s.height + s.height) % s.height;
    return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(wv) +
           static_cast<std::size_t>(wu);
}

std::size_t texels(const ImageSize& s) {
    return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
}

// A noise layer with a lattice of 3n by 2n cells over the image (times its
// repeat), which makes cells square on the ground.
NoiseLayer tiling(std::uint64_t seed, std::uint64_t salt, int n, const ImageSize& s) {
    return {mix64(seed ^ mix64(salt)), 3 * n * s.repeat, 2 * n * s.repeat};
}

// Texel (u, v) in lattice units of layer (u, v may be fractional).
float noiseAt(const NoiseLayer& l, const ImageSize& s, float u, float v, int octaves) {
    return fractalNoise(l, u * static_cast<float>(l.periodX) / static_cast<float>(s.width),
                        v * static_cast<float>(l.periodY) / static_cast<float>(s.height), octaves);
}

// Calls row(v) for every row, the rows shared among the machine's cores:
// each texel depends on its own position alone.
template <class Row>
void eachRow(int rows, Row row) {
    WorkerPool pool;
    parallelFor(pool, rows, pool.size(), [&](int begin, int end) {
        for (int v = begin; v < end; ++v) row(v);
    });
}

std::uint8_t toByte(float v) {
    const float c = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<std::uint8_t>(static_cast<int>(c + 0.5f));
}

// Relief in 0..1 to a parallax map centred on 128 (no shift on average).
float meanOf(const Field& relief) {
    float mean = 0.0f;
    for (const float r : relief) mean += r;
    return mean / static_cast<float>(relief.size());
}

Picture reliefPicture(const Field& relief, float amplitude, const ImageSize& s) {
    const float mean = meanOf(relief);
    Picture pic{s.width, s.height, std::vector<std::uint8_t>(3 * texels(s))};
    for (std::size_t i = 0; i < relief.size(); ++i) {
        const std::uint8_t g = toByte(128.0f + (relief[i] - mean) * amplitude);
        pic.rgb[3 * i] = g;
        pic.rgb[3 * i + 1] = g;
        pic.rgb[3 * i + 2] = g;
    }
    return pic;
}

// The tangent-space normal map of a relief in parallax bytes: a classic
// scene's parallax bytes themselves, so that the two agree texel for texel;
// a fine one's before rounding, whose parallax is flatter than its normals.
//
// Orientation: on level ground the polygon frame is tangent (-1, 0, 0),
// bitangent (0, 0, -1), normal (0, -1, 0), so the shading takes a scene
// vector w into the frame as (-w.x, -w.z, -w.y): the sun's incoming
// direction (0.87, -0.40, -0.29) becomes L' = (-0.87, 0.29, 0.40), and a
// decoded texel (a, b, c) lit by (a, b, c) . L' acts as the upward scene
// normal (a, c, b). Red is thus the x component, green the z component and
// blue the upward one. Column u grows with x, row v (counted from the top,
// as the renderer reads it) with z, and a parallax byte above 128 is raised
// ground (the lookup moves back towards the eye), so relief p has the upward
// normal (-dp/du, 1, -dp/dv), scaled. A bump's flank facing -x gets red below
// 128 and one facing +z green above 128; both raise (a, b, c) . L', so the
// sun's side of a bump is the lit one.
// The shading multiplies the decoded blue by 0.3, so blue is stored 1 / 0.3
// times larger before normalising, which keeps the decoded normal true.
Picture normalPicture(const Field& parallax, float strength, const ImageSize& s) {
    Picture pic{s.width, s.height, std::vector<std::uint8_t>(3 * texels(s))};
    auto p = [&](int u, int v) { return parallax[at(s, u, v)]; };
    eachRow(s.height, [&](int v) {
        for (int u = 0; u < s.width; ++u) {
            // Sobel gradients, in parallax bytes per texel.
            const float du = ((p(u + 1, v - 1) + 2.0f * p(u + 1, v) + p(u + 1, v + 1)) -
                              (p(u - 1, v - 1) + 2.0f * p(u - 1, v) + p(u - 1, v + 1))) /
                             8.0f;
            const float dv = ((p(u - 1, v + 1) + 2.0f * p(u, v + 1) + p(u + 1, v + 1)) -
                              (p(u - 1, v - 1) + 2.0f * p(u, v - 1) + p(u + 1, v - 1))) /
                             8.0f;
            const float nx = -strength * du;
            const float ny = -strength * dv;
            const float nz = 1.0f / 0.3f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            const std::size_t i = 3 * at(s, u, v);
            pic.rgb[i] = toByte((nx / len + 1.0f) * 127.5f);
            pic.rgb[i + 1] = toByte((ny / len + 1.0f) * 127.5f);
            pic.rgb[i + 2] = toByte((nz / len + 1.0f) * 127.5f);
        }
    });
    return pic;
}

struct Surface {
    Picture color;
    Field relief;  // 0..1, high is raised
};

Surface blankSurface(const ImageSize& size) {
    Surface s;
    s.color.width = size.width;
    s.color.height = size.height;
    s.color.rgb.assign(3 * texels(size), 0);
    s.relief.assign(texels(size), 0.0f);
    return s;
}

// The colours of a look: the rock's from cool to warm, the snow's from its
// hollows to its crests plus the glint of its sparkle.
struct Palette {
    float rockCool[3];
    float rockWarm[3];
    float snowLow[3];
    float snowHigh[3];
    float glint[3];
    float snowRelief;  // parallax amplitude of the snow image
};

// Indexed by Look. Alpine: grey to brown rock and blue-white snow.
// Temperate: moss and forest over the rock, meadow in the snow's place.
// Arid: red sandstone, and sand in the snow's place (its ripples as dunes).
constexpr Palette Palettes[] = {
    {{148.0f, 156.0f, 168.0f},
     {170.0f, 150.0f, 130.0f},
     {216.0f, 226.0f, 246.0f},
     {246.0f, 249.0f, 253.0f},
     {8.0f, 5.0f, 2.0f},
     50.0f},
    {{70.0f, 84.0f, 60.0f},
     {100.0f, 98.0f, 70.0f},
     {104.0f, 134.0f, 80.0f},
     {140.0f, 160.0f, 98.0f},
     {12.0f, 10.0f, 0.0f},
     24.0f},
    {{168.0f, 104.0f, 74.0f},
     {200.0f, 140.0f, 96.0f},
     {204.0f, 166.0f, 116.0f},
     {236.0f, 208.0f, 154.0f},
     {6.0f, 4.0f, 2.0f},
     40.0f},
};

Surface makeRock(std::uint64_t seed, const Palette& palette, const ImageSize& s) {
    const NoiseLayer warpU = tiling(seed, 101, 2, s);
    const NoiseLayer warpV = tiling(seed, 102, 2, s);
    const NoiseLayer crags = tiling(seed, 103, 3, s);
    const NoiseLayer mottle = tiling(seed, 104, 2, s);
    const NoiseLayer grain = tiling(seed, 105, 24, s);
    const NoiseLayer crackLines = tiling(seed, 106, 4, s);
    const NoiseLayer crackPatches = tiling(seed, 107, 2, s);
    const NoiseLayer strataWarp = tiling(seed, 108, 1, s);
    constexpr int Bands = 18;
    const float bandsOver = static_cast<float>(Bands * s.repeat);

    // Each stratum has its own shade and tint.
    float bandShade[Bands];
    float bandTint[Bands];
    Rng rng{mix64(seed ^ 109)};
    for (int b = 0; b < Bands; ++b) {
        bandShade[b] = 0.8f + 0.32f * nextUnit(rng);
        bandTint[b] = nextUnit(rng);
    }

    Surface rock = blankSurface(s);
    eachRow(s.height, [&](int v) {
        for (int u = 0; u < s.width; ++u) {
            const float fu = static_cast<float>(u) + 0.5f;
            const float fv = static_cast<float>(v) + 0.5f;
            const float wu = fu + 10.0f * noiseAt(warpU, s, fu, fv, 3);
            const float wv = fv + 10.0f * noiseAt(warpV, s, fu, fv, 3);

            // Cracks: thin branching lines where a warped noise crosses zero,
            // only in some patches.
            const float line = std::fabs(noiseAt(crackLines, s, wu, wv, 2));
            const float patch = smoothstep(-0.1f, 0.35f, noiseAt(crackPatches, s, fu, fv, 2));
            const float crack = (1.0f - smoothstep(0.0f, 0.045f, line)) * patch;

            // Strata: bands along u, bent by a slow fold; each band starts
            // with a small ledge.
            const float g = wv * bandsOver / static_cast<float>(s.height) +
                            1.5f * noiseAt(strataWarp, s, fu, fv, 2);
            const float band = std::floor(g);
            const float inBand = g - band;
            const int bandIndex = ((static_cast<int>(band) % Bands) + Bands) % Bands;
            const float ledge = smoothstep(0.0f, 0.35f, inBand) * (1.0f - 0.5f * inBand);
            // Soft edges between the bands' colours.
            const int nextIndex = (bandIndex + 1) % Bands;
            const float blend = smoothstep(0.8f, 1.0f, inBand);
            const float shadeOfBand = lerp(bandShade[bandIndex], bandShade[nextIndex], blend);
            const float tintOfBand = lerp(bandTint[bandIndex], bandTint[nextIndex], blend);

            const float crag = noiseAt(crags, s, wu, wv, 3);
            const float relief = clamp01(0.45f + 0.35f * crag + 0.2f * ledge - 0.35f * crack);

            const float hue =
                clamp01(0.45f + 0.8f * noiseAt(mottle, s, fu, fv, 3) + 0.6f * (tintOfBand - 0.5f));
            const float fleck = noiseAt(grain, s, fu, fv, 2);
            const float shade = shadeOfBand * (0.95f + 0.08f * fleck) * (0.8f + 0.3f * relief) *
                                (1.0f - 0.45f * crack);
            // Cool greys to warm browns.
            const std::size_t i = at(s, u, v);
            for (int k = 0; k < 3; ++k)
                rock.color.rgb[3 * i + static_cast<std::size_t>(k)] =
                    toByte(lerp(palette.rockCool[k], palette.rockWarm[k], hue) * shade);
            rock.relief[i] = relief;
        }
    });
    return rock;
}

Surface makeSnow(std::uint64_t seed, const Palette& palette, const ImageSize& s) {
    const NoiseLayer drifts = tiling(seed, 201, 3, s);
    const NoiseLayer warp = tiling(seed, 202, 2, s);
    const NoiseLayer ripples = tiling(seed, 203, 2, s);
    const NoiseLayer sparkle = tiling(seed, 204, 40, s);
    constexpr int Ridges = 40;
    const float ridgesOver = static_cast<float>(Ridges * s.repeat);

    Surface snow = blankSurface(s);
    eachRow(s.height, [&](int v) {
        for (int u = 0; u < s.width; ++u) {
            const float fu = static_cast<float>(u) + 0.5f;
            const float fv = static_cast<float>(v) + 0.5f;
            const float drift = 0.5f + 0.5f * noiseAt(drifts, s, fu, fv, 4);
            // Wind-cut ripples: long gentle windward slopes, short lee steps.
            const float g = fv * ridgesOver / static_cast<float>(s.height) +
                            2.5f * noiseAt(warp, s, fu, fv, 3) +
                            0.6f * noiseAt(ripples, s, fu, fv, 2);
            const float phase = g - std::floor(g);
            const float ripple = phase < 0.8f ? phase / 0.8f : (1.0f - phase) / 0.2f;
            const float relief =
                clamp01(0.85f * drift + 0.15f * ripple * smoothstep(0.3f, 0.7f, drift));

            const float glint = smoothstep(0.55f, 0.75f, noiseAt(sparkle, s, fu, fv, 1));
            const std::size_t i = at(s, u, v);
            // Hollows a little bluer, crests whiter.
            for (int k = 0; k < 3; ++k)
                snow.color.rgb[3 * i + static_cast<std::size_t>(k)] =
                    toByte(lerp(palette.snowLow[k], palette.snowHigh[k], relief) +
                           palette.glint[k] * glint);
            snow.relief[i] = relief;
        }
    });
    return snow;
}

}  // namespace

ImageSize imageSize(int width, int height) {
    // Patterns as many times over as the image has 256 texels, on its
    // longer side on the ground.
    const int longer = width > height * 3 / 2 ? width : height * 3 / 2;
    const int repeat = (longer + TextureSize / 2) / TextureSize;
    return {width, height, repeat < 1 ? 1 : repeat, true};
}

Picture makeMixMask(std::uint64_t seed, const ImageSize& s) {
    // One wander over the map, whatever the image's size.
    const ImageSize once{s.width, s.height, 1};
    const NoiseLayer mask = tiling(seed, 301, 1, once);
    Picture pic{s.width, s.height, std::vector<std::uint8_t>(3 * texels(s))};
    eachRow(s.height, [&](int v) {
        for (int u = 0; u < s.width; ++u) {
            const float m =
                noiseAt(mask, once, static_cast<float>(u) + 0.5f, static_cast<float>(v) + 0.5f, 3);
            const std::uint8_t g = toByte(150.0f + 140.0f * m);
            const std::size_t i = 3 * at(s, u, v);
            pic.rgb[i] = g;
            pic.rgb[i + 1] = g;
            pic.rgb[i + 2] = g;
        }
    });
    return pic;
}

SurfaceImages makeSurface(std::uint64_t seed, Look look, bool second, const ImageSize& size) {
    const Palette& palette = Palettes[static_cast<int>(look)];
    Surface surface = second ? makeSnow(seed, palette, size) : makeRock(seed, palette, size);
    // A fine image's bumps are smaller on the ground by its repeat, and so
    // is their parallax; its normals keep the classic slopes per texel.
    const float amplitude = second ? palette.snowRelief : 70.0f;
    const float flatter = static_cast<float>(size.repeat);
    SurfaceImages images;
    images.parallax = reliefPicture(surface.relief, amplitude / flatter, size);
    Field p(texels(size));
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = size.fine ? surface.relief[i] * amplitude
                         : static_cast<float>(images.parallax.rgb[3 * i]);
    images.normal = normalPicture(p, second ? 0.25f : 0.15f, size);
    images.color = std::move(surface.color);
    return images;
}

std::vector<SceneFile> makeSurfaces(std::uint64_t seed, Look look, const ImageSize& size) {
    SurfaceImages rock = makeSurface(seed, look, false, size);
    SurfaceImages snow = makeSurface(seed, look, true, size);
    const std::string ext = size.fine ? ".png" : ".bmp";
    std::vector<SceneFile> files;
    auto add = [&](const char* name, Picture pic, bool grey) {
        SceneFile f;
        f.path = std::string("img/") + name + ext;
        f.picture = std::move(pic);
        f.grey = grey && size.fine;
        files.push_back(std::move(f));
    };
    add("rock", std::move(rock.color), false);
    add("snow", std::move(snow.color), false);
    add("rock_normal", std::move(rock.normal), false);
    add("snow_normal", std::move(snow.normal), false);
    add("mix_mask", makeMixMask(seed, size), true);
    add("rock_parallax", std::move(rock.parallax), true);
    add("snow_parallax", std::move(snow.parallax), true);
    return files;
}
