// The all-cores tracing route and what it prepares before tracing. It gives
// the same bits as the literal walk (see fast_trace.cpp for why).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/trace.h"

// Boxes as structures of arrays, padded so that four can always be loaded.
struct FastBoxes {
    std::vector<float> minX, maxX, minY, maxY, minZ, maxZ;
};

// A polygon's elimination with everything that does not depend on the ray
// done once: its vertex 0, edges, the axis order its solves take and the two
// ray-free products.
struct FastSolver {
    std::array<float, 3> v0, e1, e2;
    std::uint8_t p = 0, q = 0, r = 0;
    float c = 0, gr = 0;
    bool usable = false;  // false: no order has both pivots (degenerate)
};

struct FastScene {
    std::uint32_t count = 0;
    FastBoxes polygons;
    std::array<FastBoxes, 5> cubes;
    std::array<std::uint32_t, 5> levelSize{};
    std::vector<FastSolver> solvers;
};

// Rotates each stored polygon as its first solve would, so that later solves
// never rotate it again.
void settleRotations(PolygonList& mesh);

FastScene prepareFastScene(const PolygonList& mesh, const CubeLevels& levels);

std::optional<NearestHit> findNearestHitFast(const FastScene& scene, PolygonList& mesh, Vec3 start,
                                             Vec3 end);
bool testShadowFast(const FastScene& scene, PolygonList& mesh, Vec3 hitPoint,
                    std::uint16_t hitPolygon);

// traceRays on `workers` threads; the mesh must not be touched meanwhile.
void traceRaysFast(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                   ColorBuffer& color, DepthBuffer& depth, int workers);
