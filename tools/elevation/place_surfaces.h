// Surface images that agree with an imported place. The renderer lays each
// image once over the map (a texel column per 191 / (width - 1) of a scene
// unit, a texel row per 127 / (height - 1)), picks the rock or the snow
// surface by the hit's height against the mix mask's line (4 + m * 15 / 255
// units) and reads the chosen surface's colour where its parallax map
// shifts the lookup. Both surfaces here carry the place's whole cover, texel
// by texel (water, snow, rock, meadow or sand, or the colours draped over
// it), so the renderer's choice changes nothing: snow lies where the
// map's ground passes the snow line at any height, and low ground keeps its
// cover. Near the edge of a cover the parallax is held flat enough that
// no lookup reaches another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/elevation/height_bytes.h"
#include "tools/scenes/scene_surfaces.h"

// Colours to lay over the ground, texel by texel at the images' size.
struct Drape {
    Picture colors;
    std::vector<bool> covered;  // per texel; elsewhere the look's own surface
    std::string description;    // for the summary line
};

struct PlaceLook {
    std::optional<Look> look;        // chosen by the place when not given
    std::optional<double> snowLine;  // metres; by latitude when not given
    std::optional<double> latitude;  // of the window's centre, when it has one
    const Drape* drape = nullptr;    // snow goes on it only below an explicit snow line
};

struct PlaceSurfaces {
    std::vector<SceneFile> files;  // the seven images, in makeSurfaces' order
    Look look = Look::Alpine;
    std::string description;  // for the summary line
};

// The images at the size asked for (a fine map's of any size, a classic
// one's 256 x 256).
PlaceSurfaces makePlaceSurfaces(std::uint64_t seed, const PlaceLook& request,
                                const MappedHeights& heights, const ImageSize& images = {});

// The climatic snow line at a latitude, the same in both hemispheres: 4900 m
// at the equator, 5800 m in the dry belt at 25 degrees, 2900 m at 46, 0 m at
// the poles, linear between the rows of a table; the line of 45 degrees
// where the latitude is not known.
double defaultSnowLine(std::optional<double> latitude);

// The map sample under a texel: the grid point nearest its centre, for a
// texel column (or row) t of an image imageSide texels across a map of
// mapSide samples; and on a classic scene.
int texelSample(int t, int imageSide, int mapSide);
int texelCellColumn(int u);
int texelCellRow(int v);

// The renderer's heights of the map (scene units, or steps of a classic
// map), after its blur: what a hit's height is made of.
std::vector<float> rendererHeights(const MappedHeights& heights);
