// The covers painted into an imported place's surfaces, read as the
// renderer reads them: its height for each hit, the surface that height
// picks, the parallax shift, the colour there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/elevation/place_surfaces.h"

namespace {

enum Image { RockColor, SnowColor, RockNormal, SnowNormal, MixMask, RockParallax, SnowParallax };

// Ground from 0 to 8000 m: a ramp across with ridges down it, on a fine map
// of 192 x 128 (or the classic one) at 250 m a unit, 32 units in all.
MappedHeights ridges(bool fine) {
    const MapForm form{MapWidth, MapHeight, fine};
    std::vector<double> heights;
    for (int r = 0; r < form.height; ++r)
        for (int c = 0; c < form.width; ++c)
            heights.push_back(std::clamp(
                7400.0 * c / 191 + 600.0 * std::sin(r * 0.3) * std::cos(c * 0.21), 0.0, 8000.0));
    HeightScaling scaling;
    scaling.range = {{0, 8000}};
    return mapHeights(heights, scaling, form);
}

bool isSnow(const std::uint8_t* p) { return p[2] >= 240; }

const std::uint8_t* texel(const Picture& pic, int u, int v) {
    return &pic.rgb[3 * (static_cast<std::size_t>(pic.width) * v + u)];
}

// What the renderer shows at a hit of height y in texel (u, v), seen along
// (vx, vy) in the polygon's frame: rock or snow by the mask, then the colour
// at the shifted texel of the surface picked.
const std::uint8_t* seen(const PlaceSurfaces& s, int u, int v, float y, float vx, float vy,
                         bool clamp) {
    const Picture& mask = s.files[MixMask].picture;
    const int w = mask.width;
    const int h = mask.height;
    const float line = 4.0f + texel(mask, u, v)[0] * 15.0f / 255.0f;
    const bool rock = line > y;
    const Picture& parallax = s.files[rock ? RockParallax : SnowParallax].picture;
    const float shift = static_cast<float>(texel(parallax, u, v)[0] - 128) * 0.2f;
    auto place = [&](float at, int side) {
        const int t = static_cast<int>(at);
        return clamp ? std::clamp(t, 0, side - 1) : ((t % side) + side) % side;
    };
    const int su = place(static_cast<float>(u) + vx * (shift * (w / 256.0f)), w);
    const int sv = place(static_cast<float>(v) + vy * (shift * (h / 256.0f)), h);
    return texel(s.files[rock ? RockColor : SnowColor].picture, su, sv);
}

struct Range {
    float low;
    float high;
};

// The lowest and highest of some heights per sample over each texel's ground.
std::vector<Range> texelHeights(const std::vector<float>& smooth, const MapForm& f, int w, int h) {
    std::vector<Range> out;
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            Range r{1e9f, -1e9f};
            const double x0 = u * (f.width - 1.0) / (w - 1),
                         x1 = (u + 1) * (f.width - 1.0) / (w - 1);
            const double z0 = v * (f.height - 1.0) / (h - 1),
                         z1 = (v + 1) * (f.height - 1.0) / (h - 1);
            for (int z = static_cast<int>(z0); z <= std::min<int>(std::ceil(z1), f.height - 1); ++z)
                for (int x = static_cast<int>(x0); x <= std::min<int>(std::ceil(x1), f.width - 1);
                     ++x) {
                    const float y = smooth[static_cast<std::size_t>(f.width) * z + x];
                    r.low = std::min(r.low, y);
                    r.high = std::max(r.high, y);
                }
            out.push_back(r);
        }
    return out;
}

// With every look and snow lines from where the renderer always picks rock
// (below 4 units, 1000 m here) to where it always picks snow (above 19,
// 4750 m): whatever height a hit has within its texel (the renderer's
// blurred ground there) and wherever the parallax sends the lookup, snow
// shows only where the map's ground under the texel lies above the line,
// and everywhere it lies half a unit above it.
TEST(PlaceSurfaces, SnowLiesAboveTheLineAtAnyHeightInEveryLook) {
    const float views[][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}, {0.7f, 0}, {0, -0.7f}};
    for (const bool fine : {true, false}) {
        const MappedHeights heights = ridges(fine);
        const ImageSize images = fine ? imageSize(192, 128) : ImageSize{};
        const std::vector<Range> hits =
            texelHeights(rendererHeights(heights), heights.form, images.width, images.height);
        const std::vector<Range> under =
            texelHeights(std::vector<float>(heights.heights.begin(), heights.heights.end()),
                         heights.form, images.width, images.height);
        for (const Look look : {Look::Alpine, Look::Temperate, Look::Arid})
            for (const double line : {600.0, 2500.0, 5000.0, 6500.0}) {
                SCOPED_TRACE(std::to_string(line) + (fine ? " fine" : " classic") + " look " +
                             std::to_string(static_cast<int>(look)));
                const PlaceSurfaces s = makePlaceSurfaces(7, {look, line, 46.0}, heights, images);
                EXPECT_NE(s.description.find("snow above " + std::to_string(int(line)) + " m"),
                          std::string::npos)
                    << s.description;
                const float wander = static_cast<float>(0.51 * heights.metresPerStep());
                int snowy = 0;
                for (int v = 0; v < images.height; ++v)
                    for (int u = 0; u < images.width; ++u) {
                        const std::size_t t = static_cast<std::size_t>(images.width) * v + u;
                        const Range r = under[t];
                        for (const float y :
                             {hits[t].low, (hits[t].low + hits[t].high) / 2, hits[t].high})
                            for (const auto& view : views) {
                                const bool snow = isSnow(seen(s, u, v, y, view[0], view[1], fine));
                                if (snow) {
                                    ASSERT_GE(r.low, line - 1e-3) << u << ", " << v;
                                }
                                if (r.low > line + wander) {
                                    ASSERT_TRUE(snow) << u << ", " << v;
                                }
                                snowy += snow;
                            }
                    }
                EXPECT_GT(snowy, 1000);
            }
    }
}

// Below 4 units the renderer always picks the rock surface: on gentle low
// ground it shows the look's own cover (meadow green, sand yellow), on the
// water the sea's blue.
TEST(PlaceSurfaces, LowGroundKeepsItsCover) {
    const MapForm form{MapWidth, MapHeight, true};
    std::vector<double> heights;
    for (int r = 0; r < form.height; ++r)
        for (int c = 0; c < form.width; ++c) heights.push_back(c < 20 ? -5.0 : 100 + 0.5 * c + r);
    HeightScaling scaling;
    scaling.range = {{0, 3200}};  // 100 m a unit: the land at 1 to 4 units
    scaling.seaLevel = 0;
    const MappedHeights mapped = mapHeights(heights, scaling, form);
    struct Case {
        Look look;
        bool (*fits)(const std::uint8_t*);
        const char* says;
    };
    const Case cases[] = {
        {Look::Temperate, [](const std::uint8_t* p) { return p[1] > p[0] && p[1] > p[2] + 20; },
         "look temperate, meadow on gentle ground"},
        {Look::Arid, [](const std::uint8_t* p) { return p[0] > p[1] && p[1] > p[2] + 30; },
         "look arid, sand on gentle ground"},
    };
    for (const Case& c : cases) {
        const PlaceSurfaces s =
            makePlaceSurfaces(3, {c.look, std::nullopt, 50.0}, mapped, imageSize(192, 128));
        EXPECT_EQ(s.description.rfind(c.says, 0), 0u) << s.description;
        const Picture& rock = s.files[RockColor].picture;
        for (int v = 0; v < 128; ++v)
            for (int u = 0; u < 192; ++u) {
                const std::uint8_t* p = texel(rock, u, v);
                if (u < 19) {
                    ASSERT_TRUE(p[0] == 34 && p[1] == 74 && p[2] == 116) << u << ", " << v;
                } else if (u > 20) {
                    ASSERT_TRUE(c.fits(p)) << u << ", " << v << ": " << int(p[0]) << " "
                                           << int(p[1]) << " " << int(p[2]);
                }
            }
    }
}

// The snow line by latitude, the same north and south: the table's rows,
// lines between them, the dry belt's peak, and 45 degrees when unknown.
TEST(PlaceSurfaces, DefaultSnowLineFollowsTheClimaticLine) {
    const double cases[][2] = {{0, 4900},  {15, 5000}, {20, 5400}, {25, 5800},
                               {30, 5400}, {35, 5000}, {46, 2900}, {53, 2200},
                               {60, 1500}, {64, 1180}, {65, 1100}, {70, 600},
                               {75, 400},  {80, 200},  {90, 0},    {45, 3090.9090909090909}};
    for (const auto& [latitude, line] : cases) {
        EXPECT_NEAR(defaultSnowLine(latitude), line, 1e-6) << latitude;
        EXPECT_NEAR(defaultSnowLine(-latitude), line, 1e-6) << latitude;
    }
    EXPECT_NEAR(defaultSnowLine(std::nullopt), defaultSnowLine(45.0), 1e-9);
}

// A plateau at 4500 to 5000 m under a range to 7000 m at 30 N (the line at
// 5400 m): the plateau bare, the range white, and the look alpine.
TEST(PlaceSurfaces, APlateauBelowTheLineStaysBare) {
    const MapForm form{MapWidth, MapHeight, true};
    std::vector<double> heights;
    for (int r = 0; r < form.height; ++r)
        for (int c = 0; c < form.width; ++c)
            heights.push_back(r < 40 ? 7000 - 20.0 * std::abs(c - 96)
                                     : 4500 + 4.0 * (r % 50) + 2.0 * (c % 30));
    const MappedHeights mapped = mapHeights(heights, {}, form);
    const PlaceSurfaces s =
        makePlaceSurfaces(1, {std::nullopt, std::nullopt, 30.0}, mapped, imageSize(192, 128));
    EXPECT_EQ(s.description, "look alpine, snow above 5400 m");
    const Picture& rock = s.files[RockColor].picture;
    int peaks = 0;
    for (int v = 0; v < 128; ++v)
        for (int u = 0; u < 192; ++u) {
            if (v > 60) {
                ASSERT_FALSE(isSnow(texel(rock, u, v))) << u << ", " << v;
            }
            peaks += v < 20 && u > 80 && u < 110 && isSnow(texel(rock, u, v));
        }
    EXPECT_GT(peaks, 400);
}

}  // namespace
