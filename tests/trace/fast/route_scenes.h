// Whole scenes for the tests that compare the all-cores route, and what it
// prepares, with the literal walk.
#pragma once

#include <cstdint>
#include <random>

#include "terrain/terrain.h"

// Scene kinds, taken in turn: what each height map looks like.
enum class Relief { Noise, Smooth, Flat, OneHeight, Peaks, Terraces };
inline constexpr Relief Reliefs[] = {Relief::Noise,     Relief::Smooth, Relief::Flat,
                                     Relief::OneHeight, Relief::Peaks,  Relief::Terraces};

HeightMap randomHeightMap(Relief relief, std::mt19937& rng);

// The map of random scene `seed` of the route comparison, its kind taken in
// turn, every other one blurred; rng goes on to make its textures.
HeightMap routeSceneMap(int seed, std::mt19937& rng);
// Its mesh.
PolygonList routeSceneMesh(int seed, std::mt19937& rng);

// The scene generator's height map for a seed (seed 1: the demo), blurred as
// the program does.
HeightMap generatedHeightMap(std::uint64_t seed);

// Edge height 18 rising by 2 along the edge x = 0: an apron along the light.
HeightMap apronAlongTheLight();

// A copy of the apron along the light far beyond the trees' bound: both
// trees refuse the mesh, so every search, the in-order pixels' included,
// goes through the cube walk.
PolygonList withFarPolygon(PolygonList mesh);

// The mesh, its console line kept off the test's output.
PolygonList meshOf(const HeightMap& map);

// The mesh with each polygon rotated as its first solve would, as the
// scene's preparation leaves it.
PolygonList settled(PolygonList mesh);
