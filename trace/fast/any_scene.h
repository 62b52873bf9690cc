// The tracing stage on all cores for any scene: any picture size, camera, sun
// and mesh (any_scene.cpp), with the bits of traceRaysLiteral.
//
// The mesh is never made: each polygon is made from the map when a line
// reaches it (terrain/mesh.h fineMeshPolygon), the cells found through the
// map's min-max pyramid and the border through a tree of its own, both met
// by padded lines that never miss a box the exact test hits (spatial/).
// Every polygon whose box a line meets is offered, so the solves are those
// of the literal walk, nearest first instead of in index order.
//
// Why the bits are the literal ones: the order in which a ray's candidates
// are solved does not change a solve, only a polygon's vertex order does,
// and that changes in two ways. A pass whose three axis orders fail for want
// of a pivot that depends on the polygon alone (E1[p] or C) rotates it the
// same way for every line: such rotations are made as the polygon is made
// ("settling"), exactly as its first solve would make them. After that, a
// solve takes the first solvable order of the settled polygon unless its
// third pivot, which depends on the line, is exactly zero; only then can the
// stored order change. So every pixel is traced on its own with the settled
// mesh, and the solves whose third pivot is zero are recorded. When there
// are none, every solve was the literal one. Otherwise the pixels whose rays
// reach one of those polygons (their box test passes) are traced again with
// the literal, order-changing solve for those polygons, starting from their
// order before the picture and taking the pixels in the literal order (the
// rest of each pixel's work, which no order changes, on all cores); should
// that make another polygon's third pivot zero, it joins them and the replay
// starts again.
//
// Polygons whose order a line could change are solved by every line that
// meets their box, however far it is pruned: those of planes near the eye
// or along the sun, by a margin of about a hundred times the rounding that
// can zero the third pivot, picked out before the picture.
#pragma once

#include <cstddef>

#include "common/parallel.h"
#include "common/scene.h"
#include "terrain/fine_map.h"
#include "trace/trace.h"

namespace fastroute {

// What the tracing found: the polygons whose order a line could change, the
// pixels traced again in order and how many times the replay began.
struct ReplayCount {
    std::size_t polygons = 0, pixels = 0;
    int rounds = 0;
};

// Fills color and depth (sized for the scene's picture) as traceRaysLiteral
// does over buildFineMesh(map), and reports the ten tenths, on the pool's
// threads.
ReplayCount traceRaysAnyScene(const FineHeightMap& map, const TextureSet& textures,
                              ColorBuffer& color, DepthBuffer& depth, const Scene& scene,
                              const ProgressReport& report, WorkerPool& pool);

}  // namespace fastroute
