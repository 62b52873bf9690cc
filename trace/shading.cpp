// Shading a hit: rock or snow, the parallax shift, the normal-map texel and
// the ambient, sun and specular terms. Every value is a float and every
// formula is evaluated left to right as written; g^10 alone goes through
// double (std::pow, see tenthPower) and is rounded back once. Nothing is
// clamped here.
//
// The formulas are written once, over a value type that holds one pixel
// (float) or four side by side (Lanes, one IEEE operation per lane), so a
// packet's pixels get the bits that each would get alone. The texel reads,
// which differ from pixel to pixel, go lane by lane.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/lanes.h"
#include "trace/shading.h"

namespace {

// The classic view with ShadingView's members fixed when compiling, so that
// the classic route multiplies by constants as it did before views were given.
// Its surfaces are the classic ones (256 x 256, wrapped), which loadTextureSet
// alone makes.
struct ClassicShadingView {
    static constexpr Vec3 eye = EyePoint;
    static constexpr Vec3 sun = LightDirection;
    static constexpr int width = ImageWidth;
};

// The same as subtracting 256 while above 255 and adding 256 while negative:
// the low eight bits of the two's complement. Only classic (256 x 256)
// surfaces wrap.
static_assert(TextureSize == 256);
int wrapTexel(int v) { return v & (TextureSize - 1); }

// A texel position brought onto the surfaces: wrapped round (classic) or
// held at the last texel of its side.
int placeTexel(int v, int side, bool clamp) {
    return clamp ? clampInt(v, 0, side - 1) : wrapTexel(v);
}

std::size_t texelIndex(int u, int v, int width) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(v) +
           static_cast<std::size_t>(u);
}

float byteValue(std::uint8_t b) { return static_cast<float>(b); }

// What a byte of the mix mask and of a normal map stand for, by the formulas
// below, computed once for each of the 256 values when compiling.
template <class Formula>
constexpr std::array<float, 256> byteTable(Formula formula) {
    std::array<float, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = formula(static_cast<float>(b));
    return table;
}
constexpr std::array<float, 256> SnowLine =
    byteTable([](float b) { return remap(0, 255, LowestSnowLine, HighestSnowLine, b); });
constexpr std::array<float, 256> NormalPart =
    byteTable([](float b) { return (b / 255.0f - 0.5f) * 2.0f; });

// Per-channel weights (red, green, blue); the sun's serve the specular term
// too. A weight of 1 leaves its product exact, so Cr * d is 1 * Cr * d.
constexpr float AmbientWeight[3] = {0.3f, 0.4f, 0.5f};
constexpr float SunWeight[3] = {1.0f, 0.6f, 0.5f};

template <class F>
constexpr int WidthOf = 1;
template <>
constexpr int WidthOf<Lanes> = 4;

template <class F>
F splat(float x) {
    if constexpr (WidthOf<F> == 1)
        return x;
    else
        return splatLanes(x);
}
// From and to W floats aligned for the lanes.
template <class F>
F gather(const float* p) {
    if constexpr (WidthOf<F> == 1)
        return *p;
    else
        return loadLanes(p);
}
template <class F>
void scatter(float* p, F v) {
    if constexpr (WidthOf<F> == 1)
        *p = v;
    else
        storeLanes(p, v);
}
float squareRoot(float x) { return std::sqrt(x); }

template <class F>
struct Triple {
    F x, y, z;
};
template <class F, int W>
Triple<F> gatherTriple(const float (&p)[3][W]) {
    return {gather<F>(p[0]), gather<F>(p[1]), gather<F>(p[2])};
}

// W pixels to shade, lane i of each array for pixel i.
template <int W>
struct ShadeLanes {
    alignas(16) float point[3][W];  // the hit point
    alignas(16) float view[3][W];   // (hit point - EyePoint) / depth
    alignas(16) float color[3][W];  // the result
    const Polygon* polygon[W];
    bool lit[W];
};

// The depth of each hit point from the eye, and its view direction into s.view.
template <class F, int W = WidthOf<F>>
F viewFrom(ShadeLanes<W>& s, const Vec3& eye) {
    const Triple<F> q = gatherTriple<F>(s.point);
    const F dx = q.x - splat<F>(eye.x), dy = q.y - splat<F>(eye.y), dz = q.z - splat<F>(eye.z);
    const F depth = squareRoot(dx * dx + dy * dy + dz * dz);
    scatter(s.view[0], dx / depth);
    scatter(s.view[1], dy / depth);
    scatter(s.view[2], dz / depth);
    return depth;
}

// The hit polygons' normal, tangent and bitangent.
template <class F>
struct Frame {
    Triple<F> n, t, b;
};
template <class F, int W = WidthOf<F>>
Frame<F> frameOf(const ShadeLanes<W>& s) {
    alignas(16) float frame[3][3][W];  // normal, tangent, bitangent
    for (int i = 0; i < W; ++i) {
        const Polygon& polygon = *s.polygon[i];
        const Vec3 parts[3] = {polygon.normal, polygon.tangent, polygon.bitangent};
        for (int k = 0; k < 3; ++k) {
            frame[k][0][i] = parts[k].x;
            frame[k][1][i] = parts[k].y;
            frame[k][2][i] = parts[k].z;
        }
    }
    return {gatherTriple<F>(frame[0]), gatherTriple<F>(frame[1]), gatherTriple<F>(frame[2])};
}

// Steps 2 to 7 for each pixel, which read the surfaces: the colour texel and
// the normal-map components at the position shifted along V' (vpx, vpy).
// Classic surfaces (256 x 256, wrapped) have their size and rule fixed when
// compiling; their spread is 1, whose product would change no bit.
template <bool Classic, int W>
void readTexelsOf(const ShadeLanes<W>& s, const float (&vpx)[W], const float (&vpy)[W],
                  const TextureSet& textures, float (&texel)[3][W], float (&q)[3][W]) {
    const int width = Classic ? TextureSize : textures.width;
    const int height = Classic ? TextureSize : textures.height;
    const bool clamp = !Classic && textures.clamp;
    const auto lastU = static_cast<float>(width - 1), lastV = static_cast<float>(height - 1);
    // The relief's shift in texels grows with the surfaces (1 at 256).
    const float spreadU = static_cast<float>(width) / 256.0f;
    const float spreadV = static_cast<float>(height) / 256.0f;
    for (int i = 0; i < W; ++i) {
        const Vec3 h{s.point[0][i], s.point[1][i], s.point[2][i]};
        // 2. Base texture position from the hit's x and z.
        const int tu = placeTexel(static_cast<int>(remap(0, 191, 0, lastU, h.x)), width, clamp);
        const int tv = placeTexel(static_cast<int>(remap(0, 127, 0, lastV, h.z)), height, clamp);
        const std::size_t base = texelIndex(tu, tv, width);

        // 3. Rock below the snow line, snow on and above it.
        const float snowLine = SnowLine[textures.mixMask[base]];
        const bool rock = snowLine > h.y;
        const std::vector<std::uint8_t>& parallax =
            rock ? textures.rockParallax : textures.snowParallax;
        const std::vector<std::uint8_t>& colorMap = rock ? textures.rockColor : textures.snowColor;
        const std::vector<std::uint8_t>& normalMap =
            rock ? textures.rockNormal : textures.snowNormal;

        // 4. and 5. The parallax shift along the view vector.
        const float shift = static_cast<float>(static_cast<int>(parallax[base]) - 128) * 0.2f;
        const float shiftU = Classic ? shift : shift * spreadU;
        const float shiftV = Classic ? shift : shift * spreadV;
        const int su =
            placeTexel(static_cast<int>(static_cast<float>(tu) + vpx[i] * shiftU), width, clamp);
        const int sv =
            placeTexel(static_cast<int>(static_cast<float>(tv) + vpy[i] * shiftV), height, clamp);
        const std::size_t shifted = 3 * texelIndex(su, sv, width);

        // 6. and 7. The colour texel and the normal-map components.
        for (int k = 0; k < 3; ++k) {
            texel[k][i] = byteValue(colorMap[shifted + k]);
            q[k][i] = NormalPart[normalMap[shifted + k]];
        }
    }
}

template <int W>
void readTexels(const ShadeLanes<W>& s, const float (&vpx)[W], const float (&vpy)[W],
                const TextureSet& textures, float (&texel)[3][W], float (&q)[3][W]) {
    if (!textures.clamp && textures.width == TextureSize && textures.height == TextureSize)
        readTexelsOf<true>(s, vpx, vpy, textures, texel, q);
    else
        readTexelsOf<false>(s, vpx, vpy, textures, texel, q);
}

// Steps 10 to 12 on top of the ambient colour out, stored for the lit pixels.
template <class F, class View, int W = WidthOf<F>>
void addSunAndSpecular(ShadeLanes<W>& s, const Frame<F>& frame, const Triple<F>& n,
                       const Triple<F>& vp, const F (&tex)[3], F (&out)[3], const View& view) {
    const Vec3& sun = view.sun;
    const Triple<F>& tt = frame.t;
    const Triple<F>& bb = frame.b;
    const Triple<F>& nn = frame.n;
    // 10. The sun's incoming direction, -sun, in the polygon frame: its x
    // weighs T, its y and z (negated again) weigh B and N.
    const F l0 = splat<F>(-sun.x), l1 = splat<F>(sun.y), l2 = splat<F>(sun.z);
    const Triple<F> lp{l0 * tt.x - l1 * bb.x - l2 * nn.x, l0 * tt.y - l1 * bb.y - l2 * nn.y,
                       l0 * tt.z - l1 * bb.z - l2 * nn.z};

    // 11. The sun term.
    const F zero = splat<F>(0.0f);
    const F d = splat<F>(1.5f) * maxOf(n.x * lp.x + n.y * lp.y + n.z * lp.z, zero);
    for (int c = 0; c < 3; ++c) out[c] = out[c] + splat<F>(SunWeight[c]) * tex[c] * d;

    // 12. The specular term; only the third product of k is doubled.
    const F k = n.x * vp.x + n.y * vp.y + splat<F>(2.0f) * n.z * vp.z;
    const Triple<F> r{vp.x - k * n.x, vp.y - k * n.y, vp.z - k * n.z};
    const F g = maxOf(-(r.x * lp.x + r.y * lp.y + r.z * lp.z), zero);
    alignas(16) float gs[W], es[W];
    scatter(gs, g);
    // g is +0 whenever the reflection turns away from the sun, and then so
    // is the power; skipping the call there changes no bit. A pixel in
    // shadow keeps its ambient term and needs none.
    for (int i = 0; i < W; ++i) es[i] = s.lit[i] && gs[i] > 0 ? 5.0f * tenthPower(gs[i]) : 0.0f;
    const F e = gather<F>(es);
    alignas(16) float lit[3][W];
    for (int c = 0; c < 3; ++c) scatter(lit[c], out[c] + splat<F>(SunWeight[c]) * tex[c] * e);
    for (int i = 0; i < W; ++i)
        if (s.lit[i])
            for (int c = 0; c < 3; ++c) s.color[c][i] = lit[c][i];
}

template <class F, class View, int W = WidthOf<F>>
void shadeLanes(ShadeLanes<W>& s, const TextureSet& textures, const View& view) {
    const Frame<F> frame = frameOf<F>(s);
    const Triple<F>& tt = frame.t;
    const Triple<F>& bb = frame.b;
    const Triple<F>& nn = frame.n;
    const Triple<F> v = gatherTriple<F>(s.view);

    // 1. The view vector in the polygon frame.
    const Triple<F> vp{tt.x * v.x + bb.x * v.y + nn.x * v.z, tt.y * v.x + bb.y * v.y + nn.y * v.z,
                       tt.z * v.x + bb.z * v.y + nn.z * v.z};
    alignas(16) float vpx[W], vpy[W];
    scatter(vpx, vp.x);
    scatter(vpy, vp.y);

    alignas(16) float texel[3][W], q[3][W];
    if constexpr (std::is_same_v<View, ClassicShadingView>)
        readTexelsOf<true>(s, vpx, vpy, textures, texel, q);
    else
        readTexels(s, vpx, vpy, textures, texel, q);

    // 7. The normal-map normal.
    const F q0 = gather<F>(q[0]), q1 = gather<F>(q[1]), q2 = gather<F>(q[2]) * splat<F>(0.3f);
    const F length = squareRoot(q0 * q0 + q1 * q1 + q2 * q2);
    const Triple<F> n{q0 / length, q1 / length, q2 / length};

    // 8. and 9. The ambient term, dotted with the bitangent.
    const F a = -(n.x * bb.x + n.y * bb.y + n.z * bb.z);
    F tex[3], out[3];
    for (int k = 0; k < 3; ++k) {
        tex[k] = gather<F>(texel[k]);
        out[k] = splat<F>(AmbientWeight[k]) * tex[k] * a;
        scatter(s.color[k], out[k]);
    }
    bool anyLit = false;
    for (int i = 0; i < W; ++i) anyLit = anyLit || s.lit[i];
    if (anyLit) addSunAndSpecular<F>(s, frame, n, vp, tex, out, view);
}

std::size_t pixelIndex(int column, int row, int width) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(row) +
           static_cast<std::size_t>(column);
}

// Pixels (column, row + i) for the i with a hit, as writeSurface writes each,
// in a ShadingView or the ClassicShadingView; polygonOf(hit) is the hit's
// polygon.
template <class F, class View, int W = WidthOf<F>, class PolygonOf>
void writeLanes(const NearestHit* const (&hits)[W], const bool (&inShadow)[W], int column, int row,
                PolygonOf&& polygonOf, const TextureSet& textures, ColorBuffer& color,
                DepthBuffer& depth, const View& view) {
    int first = 0;
    while (first < W && hits[first] == nullptr) ++first;
    if (first == W) return;
    // A lane without a hit shades its neighbour's again, and keeps it.
    ShadeLanes<W> s;
    for (int i = 0; i < W; ++i) {
        const int from = hits[i] ? i : first;
        const NearestHit& hit = *hits[from];
        s.point[0][i] = hit.hitPoint.x;
        s.point[1][i] = hit.hitPoint.y;
        s.point[2][i] = hit.hitPoint.z;
        s.polygon[i] = polygonOf(hit);
        s.lit[i] = !inShadow[from];
    }
    alignas(16) float depths[W];
    scatter(depths, viewFrom<F>(s, view.eye));
    shadeLanes<F>(s, textures, view);
    for (int i = 0; i < W; ++i) {
        if (!hits[i]) continue;
        const std::size_t at = pixelIndex(column, row + i, view.width);
        depth[at] = depths[i];
        const std::size_t pixel = 3 * at;
        for (int c = 0; c < 3; ++c) color[pixel + c] = s.color[c][i];
    }
}

}  // namespace

// Four products in double give g^10 within a relative 2^-51 (the first is
// exact), and the library's power is within an ulp (2^-52) of it too. Where
// every double within a relative 2^-40 of the products rounds to one float,
// so do both (rounding is monotone): that float is the answer without the
// call. Elsewhere (about one g in 50000, or a g for which the products would
// leave the normal range) the call decides.
float tenthPower(float g) {
    const auto x = static_cast<double>(g);
    if (x >= 0x1p-60 && x <= 0x1p60) {
        const double x2 = x * x, x4 = x2 * x2, x10 = x4 * x4 * x2;
        const auto below = static_cast<float>(x10 * (1 - 0x1p-40));
        if (below == static_cast<float>(x10 * (1 + 0x1p-40))) return below;
    }
    return static_cast<float>(std::pow(x, 10.0));
}

void shadeHit(const SurfaceHit& hit, const PolygonList& mesh, const TextureSet& textures,
              ColorBuffer& color, const ShadingView& view) {
    ShadeLanes<1> s;
    s.point[0][0] = hit.hitPoint.x;
    s.point[1][0] = hit.hitPoint.y;
    s.point[2][0] = hit.hitPoint.z;
    s.view[0][0] = hit.viewDirection.x;
    s.view[1][0] = hit.viewDirection.y;
    s.view[2][0] = hit.viewDirection.z;
    s.polygon[0] = &mesh.at(hit.hitPolygon);
    s.lit[0] = !hit.inShadow;
    shadeLanes<float>(s, textures, view);
    // 13. Stored as they are.
    const std::size_t pixel = 3 * pixelIndex(hit.column, hit.row, view.width);
    for (int k = 0; k < 3; ++k) color[pixel + k] = s.color[k][0];
}

void writeSurface(const NearestHit& nearest, bool inShadow, int column, int row,
                  const PolygonList& mesh, const TextureSet& textures, ColorBuffer& color,
                  DepthBuffer& depth, const ShadingView& view) {
    const NearestHit* const hits[1] = {&nearest};
    const bool shadowed[1] = {inShadow};
    writeLanes<float>(
        hits, shadowed, column, row, [&](const NearestHit& hit) { return &mesh.at(hit.polygon); },
        textures, color, depth, view);
}

void writeSurface(const NearestHit& nearest, bool inShadow, int column, int row,
                  const Polygon& polygon, const TextureSet& textures, ColorBuffer& color,
                  DepthBuffer& depth, const ShadingView& view) {
    const NearestHit* const hits[1] = {&nearest};
    const bool shadowed[1] = {inShadow};
    writeLanes<float>(
        hits, shadowed, column, row, [&](const NearestHit&) { return &polygon; }, textures, color,
        depth, view);
}

void writeSurfaces(const NearestHit* const (&hits)[4], const bool (&inShadow)[4], int column,
                   int row, const PolygonList& mesh, const TextureSet& textures, ColorBuffer& color,
                   DepthBuffer& depth, const ShadingView& view) {
    writeLanes<Lanes>(
        hits, inShadow, column, row, [&](const NearestHit& hit) { return &mesh.at(hit.polygon); },
        textures, color, depth, view);
}

// All of it in line, as the classic route's hottest call.
[[gnu::flatten]] void writeSurfaces(const NearestHit* const (&hits)[4], const bool (&inShadow)[4],
                                    int column, int row, const PolygonList& mesh,
                                    const TextureSet& textures, ColorBuffer& color,
                                    DepthBuffer& depth) {
    writeLanes<Lanes>(
        hits, inShadow, column, row, [&](const NearestHit& hit) { return &mesh.at(hit.polygon); },
        textures, color, depth, ClassicShadingView{});
}
