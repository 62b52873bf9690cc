#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/trace/trace_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr int Column = 17, Row = 23;
constexpr std::size_t PixelAt = 3 * (600 * Row + Column);

struct Shaded {
    float red, green, blue;
};

Shaded shade(const Polygon& polygon, const TextureSet& textures, Vec3 hitPoint, Vec3 view,
             bool inShadow) {
    const PolygonList mesh = {Polygon(), polygon};
    ColorBuffer color(3 * PixelCount, std::numeric_limits<float>::quiet_NaN());
    shadeHit({hitPoint, 1, inShadow, 1.0f, view, Column, Row}, mesh, textures, color);
    // Exactly the hit's three floats are written.
    for (std::size_t i = 0; i < color.size(); ++i) {
        if (i < PixelAt || i > PixelAt + 2) {
            EXPECT_TRUE(std::isnan(color[i])) << i;
        }
    }
    return {color[PixelAt], color[PixelAt + 1], color[PixelAt + 2]};
}

// The shading formulas once more in double, for texels read where they are
// given (no parallax shift).
Shaded reference(const Polygon& polygon, const std::uint8_t (&rgb)[3],
                 const std::uint8_t (&normal)[3], Vec3 v, bool inShadow) {
    const double t[3] = {polygon.tangent.x, polygon.tangent.y, polygon.tangent.z};
    const double b[3] = {polygon.bitangent.x, polygon.bitangent.y, polygon.bitangent.z};
    const double nn[3] = {polygon.normal.x, polygon.normal.y, polygon.normal.z};
    const double vv[3] = {v.x, v.y, v.z};
    double vp[3], lp[3], q[3], n[3];
    for (int k = 0; k < 3; ++k) {
        vp[k] = t[k] * vv[0] + b[k] * vv[1] + nn[k] * vv[2];
        lp[k] = 0.8674724 * t[k] - 0.40482044 * b[k] - 0.28915748 * nn[k];
        q[k] = (normal[k] / 255.0 - 0.5) * 2;
    }
    q[2] *= 0.3;
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    for (int k = 0; k < 3; ++k) n[k] = q[k] / len;
    const double a = -(n[0] * b[0] + n[1] * b[1] + n[2] * b[2]);
    const double ambient[3] = {0.3, 0.4, 0.5}, sun[3] = {1.0, 0.6, 0.5};
    double out[3];
    for (int k = 0; k < 3; ++k) out[k] = ambient[k] * rgb[k] * a;
    if (!inShadow) {
        const double d = 1.5 * std::max(n[0] * lp[0] + n[1] * lp[1] + n[2] * lp[2], 0.0);
        const double kk = n[0] * vp[0] + n[1] * vp[1] + 2 * n[2] * vp[2];
        double r[3];
        for (int k = 0; k < 3; ++k) r[k] = vp[k] - kk * n[k];
        const double g = std::max(-(r[0] * lp[0] + r[1] * lp[1] + r[2] * lp[2]), 0.0);
        const double e = 5 * std::pow(g, 10);
        for (int k = 0; k < 3; ++k) out[k] += sun[k] * rgb[k] * (d + e);
    }
    return {float(out[0]), float(out[1]), float(out[2])};
}

void expectNear(Shaded got, Shaded want) {
    const auto tol = [](float w) { return 1e-4f * std::max(1.0f, std::fabs(w)); };
    EXPECT_NEAR(got.red, want.red, tol(want.red));
    EXPECT_NEAR(got.green, want.green, tol(want.green));
    EXPECT_NEAR(got.blue, want.blue, tol(want.blue));
}

TEST(ShadeHit, ShadowedLevelHitGetsTheAmbientTermAlone) {
    const TextureSet textures = makeTextures({});  // rock (200, 100, 50), normal (128, 128, 255)
    const Shaded got = shade(levelTriangle(0), textures, {50, 0, 50}, {0.3f, -0.9f, -0.3f}, true);
    const float a = 0.99983f;  // n = (0.01307, 0.01307, 0.99983)
    EXPECT_NEAR(got.red, 60 * a, 1e-3f);
    EXPECT_NEAR(got.green, 40 * a, 1e-3f);
    EXPECT_NEAR(got.blue, 25 * a, 1e-3f);
}

TEST(ShadeHit, AmbientGoesNegativeWhenTheNormalFacesTheBitangent) {
    UniformSurfaces surfaces;
    surfaces.rockNormal[2] = 0;  // n.z < 0, so n . B > 0 on level ground
    const Shaded got =
        shade(levelTriangle(0), makeTextures(surfaces), {50, 0, 50}, {0.3f, -0.9f, -0.3f}, true);
    EXPECT_NEAR(got.red, -60 * 0.99983f, 1e-3f);
    EXPECT_LT(got.green, 0.0f);
    EXPECT_LT(got.blue, 0.0f);
}

TEST(ShadeHit, LitHitsAgreeWithTheFormulasInDouble) {
    const Polygon tilted(0, 5, 0, 1, 6, 0, 0, 5, 1, 0, 0, 1, 0, 0, 1);
    const Polygon slope(0, 5, 0, 1, 5, 0, 0, 6, 1, 0, 0, 1, 0, 0, 1);  // bitangent has a y part
    struct Case {
        const char* name;
        Polygon polygon;
        std::uint8_t normal[3];
        Vec3 view;
    };
    // Each case has a sun term and a specular term well above zero; the last
    // view is the sun's incoming direction mirrored on level ground, which
    // puts g near 1 and the specular term at its peak.
    const Case cases[] = {
        {"level", levelTriangle(0), {60, 60, 160}, {-0.6468f, -0.4042f, 0.6468f}},
        {"tilted polygon", tilted, {60, 128, 255}, {-0.5534f, -0.6225f, -0.5534f}},
        {"sloping polygon", slope, {60, 60, 160}, {-0.6468f, -0.4042f, 0.6468f}},
        {"level, mirror of the sun",
         levelTriangle(0),
         {128, 128, 255},
         {-0.8674724f, -0.40482044f, 0.28915748f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniformSurfaces surfaces;
        for (int k = 0; k < 3; ++k) surfaces.rockNormal[k] = c.normal[k];
        const Shaded got = shade(c.polygon, makeTextures(surfaces), {50, 0, 50}, c.view, false);
        expectNear(got, reference(c.polygon, surfaces.rockColor, c.normal, c.view, false));
    }
    // Nothing is clamped: the specular peak on a white texel passes 255.
    UniformSurfaces white;
    for (auto& channel : white.rockColor) channel = 255;
    const Shaded bright = shade(levelTriangle(0), makeTextures(white), {50, 0, 50},
                                {-0.8674724f, -0.40482044f, 0.28915748f}, false);
    EXPECT_GT(bright.red, 1000.0f);
}

// Colour texels are black except the one expected to be read.
struct MarkedRead {
    UniformSurfaces surfaces;
    MarkedRead() {
        for (auto* color : {surfaces.rockColor, surfaces.snowColor})
            for (int k = 0; k < 3; ++k) color[k] = 0;
    }
};

// A shadowed hit on level ground reads (200, 100, 50) as about (60, 40, 25).
bool readsMarkedTexel(Shaded s) {
    return std::fabs(s.red - 60) < 0.1f && std::fabs(s.blue - 25) < 0.1f;
}

TEST(ShadeHit, ParallaxShiftWrapsAroundTheImage) {
    struct Case {
        const char* name;
        float hx;  // tu = 250 at 187.3, 0 at 0
        std::uint8_t parallax;
        float viewX;  // V'x = -vx on level ground
        int column;
    };
    const Case cases[] = {
        {"byte 128 gives no shift", 187.3f, 128, -0.9f, 250},
        {"250 + 10.6 reads column 4", 187.3f, 181, -1.0f, 4},
        {"0 - 0.7 reads column 0", 0.0f, 123, -0.7f, 0},
        {"0 - 1.2 reads column 255", 0.0f, 123, -1.2f, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkedRead marked;
        marked.surfaces.rockParallax = c.parallax;
        TextureSet textures = makeTextures(marked.surfaces);
        // hz = 0 and vz = 0 keep the row at 0.
        setTexel(textures.rockColor, c.column, 0, 200, 100, 50);
        EXPECT_TRUE(readsMarkedTexel(
            shade(levelTriangle(0), textures, {c.hx, 0, 0}, {c.viewX, -0.5f, 0}, true)));
    }
}

TEST(ShadeHit, RowShiftFollowsTheViewAndTheBaseRowWraps) {
    // Apron hit beyond both grid edges: tu = int(-13.35) = -13 -> 243,
    // tv = int(261.02) = 261 -> 5. The mask is read there (row tv, column tu).
    MarkedRead marked;
    marked.surfaces.mixMask = 0;  // snow line at 4: snow at height 10
    TextureSet textures = makeTextures(marked.surfaces);
    textures.mixMask[256 * 5 + 243] = 255;  // snow line at 19 here: rock
    // V'y = -vz = 1 with P = -1.0: the row moves from 5 to 4.
    for (auto& p : textures.rockParallax) p = 123;
    setTexel(textures.rockColor, 243, 4, 200, 100, 50);
    EXPECT_TRUE(readsMarkedTexel(
        shade(levelTriangle(10), textures, {-10, 10, 130}, {0, -0.5f, -1.0f}, true)));
}

TEST(ShadeHit, SnowFromTheSnowLineUp) {
    struct Case {
        std::uint8_t mask;
        float height;
        bool snow;
    };
    const float line255 = remap(0, 255, 4, 19, 255);
    const Case cases[] = {
        {0, 4.0f, true},      {0, std::nextafter(4.0f, 0.0f), false},
        {255, line255, true}, {255, std::nextafter(line255, 0.0f), false},
        {128, 30.0f, true},   {128, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mask) << " at " << c.height);
        UniformSurfaces surfaces;
        surfaces.mixMask = c.mask;
        surfaces.rockColor[0] = 200;
        surfaces.snowColor[0] = 100;
        const Shaded got = shade(levelTriangle(c.height), makeTextures(surfaces), {0, c.height, 0},
                                 {0.3f, -0.9f, -0.3f}, true);
        EXPECT_NEAR(got.red, (c.snow ? 30.0f : 60.0f) * 0.99983f, 1e-3f);
    }
    EXPECT_NEAR(line255, 19.0f, 1e-5f);
}

TEST(ShadeHit, SurfaceMapsFollowTheChoice) {
    // Snow chosen: its parallax, colour and normal map are used, rock's not.
    MarkedRead marked;
    marked.surfaces.mixMask = 0;
    marked.surfaces.rockParallax = 0;
    marked.surfaces.snowParallax = 128;
    marked.surfaces.rockNormal[2] = 0;
    TextureSet textures = makeTextures(marked.surfaces);
    setTexel(textures.snowColor, 0, 0, 200, 100, 50);
    EXPECT_TRUE(readsMarkedTexel(
        shade(levelTriangle(10), textures, {0, 10, 0}, {-1.0f, -0.5f, -1.0f}, true)));
}

// The specular power gives the bits of the library's power rounded to
// float: over a sweep of the floats from 2^-70 to 2^4 (bit patterns a prime
// apart, so every mantissa pattern class comes up), the ends of the range
// where it multiplies, denormals, and the largest float.
TEST(ShadeHit, TenthPowerHasTheLibraryPowersBits) {
    const auto expected = [](float g) {
        return static_cast<float>(std::pow(static_cast<double>(g), 10.0));
    };
    const auto bitsOf = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    std::vector<float> values = {1.0f,    0.5f,   0x1p-60f, std::nextafter(0x1p-60f, 0.0f),
                                 0x1p60f, 1e-45f, 1e-40f,   std::numeric_limits<float>::max()};
    for (float g = 0x1p-70f; g < 16.0f;) {
        values.push_back(g);
        std::uint32_t b = bitsOf(g) + 997;
        std::memcpy(&g, &b, 4);
    }
    for (const float g : values)
        ASSERT_EQ(bitsOf(tenthPower(g)), bitsOf(expected(g))) << std::hexfloat << g;
}

// Four pixels of a column at once give the bits that each gets alone, and a
// pixel without a hit is left as it was: random surfaces, polygons and hit
// points, every pattern of hits and shadows over the four lanes.
TEST(WriteSurfaces, FourAtOnceGiveWhatEachGivesAlone) {
    std::mt19937 random(7);
    const auto bytes = [&](std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(random());
        return v;
    };
    const std::size_t texels = 256 * 256;
    const TextureSet textures{bytes(3 * texels), bytes(3 * texels), bytes(3 * texels),
                              bytes(3 * texels), bytes(texels),     bytes(texels),
                              bytes(texels)};
    std::uniform_real_distribution<float> coordinate(-20.0f, 210.0f), height(0.0f, 32.0f);
    PolygonList mesh;
    for (int i = 0; i < 8; ++i) {
        const float x = coordinate(random), z = coordinate(random);
        mesh.emplace_back(x, height(random), z, x + 1, height(random), z, x, height(random), z + 1,
                          0, 0, 1, 0, 0, 1);
    }
    constexpr int Column = 311, Row = 120;
    for (int pattern = 0; pattern < 81; ++pattern) {
        SCOPED_TRACE(pattern);
        // Lane i: none, lit or in shadow, by the base-3 digits of pattern.
        NearestHit hits[4];
        const NearestHit* given[4];
        bool shadowed[4];
        for (int i = 0, digits = pattern; i < 4; ++i, digits /= 3) {
            hits[i] = {1.0f,
                       {coordinate(random), height(random), coordinate(random)},
                       static_cast<std::uint16_t>(random() % mesh.size())};
            given[i] = digits % 3 == 0 ? nullptr : &hits[i];
            shadowed[i] = digits % 3 == 2;
        }
        const float unset = std::numeric_limits<float>::quiet_NaN();
        ColorBuffer color(3 * PixelCount, unset), alone(3 * PixelCount, unset);
        DepthBuffer depth(PixelCount, unset), aloneDepth(PixelCount, unset);
        writeSurfaces(given, shadowed, Column, Row, mesh, textures, color, depth);
        for (int i = 0; i < 4; ++i)
            if (given[i])
                writeSurface(hits[i], shadowed[i], Column, Row + i, mesh, textures, alone,
                             aloneDepth);
        EXPECT_EQ(std::memcmp(color.data(), alone.data(), color.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(depth.data(), aloneDepth.data(), depth.size() * sizeof(float)), 0);
    }
}

}  // namespace
