// Shading one hit: rock or snow, the parallax shift, the normal-map texel and
// the ambient, sun and specular terms. Every value is a float and every
// formula is evaluated left to right as written; g^10 alone goes through
// double (std::pow, see tenthPower) and is rounded back once. Nothing is
// clamped here.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "trace/trace.h"

namespace {

// The same as subtracting 256 while above 255 and adding 256 while negative:
// the low eight bits of the two's complement.
static_assert(TextureSize == 256);
int wrapTexel(int v) { return v & (TextureSize - 1); }

std::size_t texelIndex(int u, int v) {
    return static_cast<std::size_t>(TextureSize) * static_cast<std::size_t>(v) +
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
    byteTable([](float b) { return remap(0, 255, 4, 19, b); });
constexpr std::array<float, 256> NormalPart =
    byteTable([](float b) { return (b / 255.0f - 0.5f) * 2.0f; });

// Per-channel weights (red, green, blue); the sun's serve the specular term
// too. A weight of 1 leaves its product exact, so Cr * d is 1 * Cr * d.
constexpr float AmbientWeight[3] = {0.3f, 0.4f, 0.5f};
constexpr float SunWeight[3] = {1.0f, 0.6f, 0.5f};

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
              ColorBuffer& color) {
    const Polygon& polygon = mesh.at(hit.hitPolygon);
    const Vec3 nn = polygon.normal, tt = polygon.tangent, bb = polygon.bitangent;
    const Vec3 v = hit.viewDirection;
    const Vec3 h = hit.hitPoint;

    // 1. The view vector in the polygon frame.
    const Vec3 vp{tt.x * v.x + bb.x * v.y + nn.x * v.z, tt.y * v.x + bb.y * v.y + nn.y * v.z,
                  tt.z * v.x + bb.z * v.y + nn.z * v.z};

    // 2. Base texture position from the hit's x and z.
    const int tu = wrapTexel(static_cast<int>(remap(0, 191, 0, 255, h.x)));
    const int tv = wrapTexel(static_cast<int>(remap(0, 127, 0, 255, h.z)));
    const std::size_t base = texelIndex(tu, tv);

    // 3. Rock below the snow line, snow on and above it.
    const float snowLine = SnowLine[textures.mixMask[base]];
    const bool rock = snowLine > h.y;
    const std::vector<std::uint8_t>& parallax =
        rock ? textures.rockParallax : textures.snowParallax;
    const std::vector<std::uint8_t>& colorMap = rock ? textures.rockColor : textures.snowColor;
    const std::vector<std::uint8_t>& normalMap = rock ? textures.rockNormal : textures.snowNormal;

    // 4. and 5. The parallax shift along the view vector.
    const float shift = static_cast<float>(static_cast<int>(parallax[base]) - 128) * 0.2f;
    const int su = wrapTexel(static_cast<int>(static_cast<float>(tu) + vp.x * shift));
    const int sv = wrapTexel(static_cast<int>(static_cast<float>(tv) + vp.y * shift));
    const std::size_t shifted = 3 * texelIndex(su, sv);

    // 6. and 7. The colour texel and the normal-map normal.
    const float texel[3] = {byteValue(colorMap[shifted]), byteValue(colorMap[shifted + 1]),
                            byteValue(colorMap[shifted + 2])};
    const float q0 = NormalPart[normalMap[shifted]];
    const float q1 = NormalPart[normalMap[shifted + 1]];
    const float q2 = NormalPart[normalMap[shifted + 2]] * 0.3f;
    const float length = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2);
    const Vec3 n{q0 / length, q1 / length, q2 / length};

    // 8. and 9. The ambient term, dotted with the bitangent.
    const float a = -(n.x * bb.x + n.y * bb.y + n.z * bb.z);
    float out[3];
    for (int k = 0; k < 3; ++k) out[k] = AmbientWeight[k] * texel[k] * a;

    if (!hit.inShadow) {
        // 10. The sun's incoming direction in the polygon frame.
        const Vec3 lp{0.8674724f * tt.x - 0.40482044f * bb.x - 0.28915748f * nn.x,
                      0.8674724f * tt.y - 0.40482044f * bb.y - 0.28915748f * nn.y,
                      0.8674724f * tt.z - 0.40482044f * bb.z - 0.28915748f * nn.z};

        // 11. The sun term.
        const float d = 1.5f * maxOf(n.x * lp.x + n.y * lp.y + n.z * lp.z, 0.0f);
        for (int c = 0; c < 3; ++c) out[c] += SunWeight[c] * texel[c] * d;

        // 12. The specular term; only the third product of k is doubled.
        const float k = n.x * vp.x + n.y * vp.y + 2.0f * n.z * vp.z;
        const Vec3 r{vp.x - k * n.x, vp.y - k * n.y, vp.z - k * n.z};
        const float g = maxOf(-(r.x * lp.x + r.y * lp.y + r.z * lp.z), 0.0f);
        // g is +0 whenever the reflection turns away from the sun, and then so
        // is the power; skipping the call there changes no bit.
        const float e = g > 0 ? 5.0f * tenthPower(g) : 0.0f;
        for (int c = 0; c < 3; ++c) out[c] += SunWeight[c] * texel[c] * e;
    }

    // 13. Stored as they are.
    const std::size_t pixel = 3 * (static_cast<std::size_t>(ImageWidth) *
                                       static_cast<std::size_t>(hit.row) +
                                   static_cast<std::size_t>(hit.column));
    for (int k = 0; k < 3; ++k) color[pixel + k] = out[k];
}
