// Surface images that agree with an imported place. The renderer lays each
// image once over the map (a texel column per 191 / (width - 1) of a scene
// unit, a texel row per 127 / (height - 1)) and puts snow where the height
// reaches the mix mask's snow line, 4 + m * 15 / 255 units; so a mask
// written per texel can put
// the snow line at a real height, keep the sea off snow, and show meadow or
// sand on gentle ground and rock on steep ground in the other looks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/elevation/height_bytes.h"
#include "tools/scenes/scene_surfaces.h"

struct PlaceLook {
    std::optional<Look> look;        // chosen by the place when not given
    std::optional<double> snowLine;  // metres; by latitude when not given
    std::optional<double> latitude;  // of the window's centre, when it has one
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

// The snow line the place gets when none is given: 5000 m within 20 degrees
// of the equator, 110 m lower for every degree beyond, down to 0 m (a
// spring's snow more than the glaciers'); the line of 45 degrees where the
// latitude is not known.
double defaultSnowLine(std::optional<double> latitude);

// The map sample under a texel: the grid point nearest its centre, for a
// texel column (or row) t of an image imageSide texels across a map of
// mapSide samples; and on a classic scene.
int texelSample(int t, int imageSide, int mapSide);
int texelCellColumn(int u);
int texelCellRow(int v);
