// The seven surface images, made from a seed in one of a few looks.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/scenegen/scenegen.h"

// Which ground the renderer's two surfaces show: rock and snow (alpine),
// moss and forest over rock with meadow in the snow's place (temperate), or
// red rock with sand in the snow's place (arid). The seed varies the detail.
enum class Look { Alpine, Temperate, Arid };

// The seven images, "img/rock.bmp" first, in a fixed order (as makeScene
// writes them): rock, snow, rock normal, snow normal, mix mask, rock
// parallax, snow parallax. The alpine ones are those of every generated scene.
std::vector<SceneFile> makeSurfaces(std::uint64_t seed, Look look = Look::Alpine);

// The seed's mix mask alone: the snow line's wander over the terrain.
Picture makeMixMask(std::uint64_t seed);
