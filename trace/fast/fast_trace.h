// The tracing stage on all cores, giving the same bits as the literal
// single-threaded walk through the cube levels (traceRaysLiteral in
// trace/trace.h). The route: the scene prepared in one pass (scene.h), the
// pixels traced column by column on the pool's threads (packets.h, from what
// each column gathers, columns.h), then those that may meet a polygon whose
// vertex order can still change, one by one in the literal order
// (in_order.h), and the sky pixels' depths (sky_depths.h).
//
// Why the results cannot change:
// - The nearest hit is the least (t, index) over the accepted candidates and a
//   shadow only asks whether any blocker exists, so the order in which
//   candidates are examined is free (but see the rotations below).
// - A polygon can only be accepted when the line meets its own box (the
//   solve's first step). Every cube that encloses a polygon contains its box,
//   and the slab test is monotone in the box (same start, same divisor,
//   rounding is monotone), so when no direction component is zero a line
//   that meets a polygon's box meets all its cubes: the candidates that can
//   be accepted are the polygons whose own box the line meets, however they
//   are found. The box tree (spatial/box_tree.h) reaches every one of them:
//   its lane boxes are widened so that the test with reciprocals never misses
//   a box the exact test hits. It may offer a few more; each solve that would
//   be kept then gets the exact box test (lineHitsCube) before it counts. A
//   line the tree's bound does not cover takes the cube walk.
// - A subtree is skipped only when its entry lies beyond the best hit so far,
//   or its exit behind the start, by a margin far above the rounding of t.
//   The tree's entry is at most that of every polygon box inside, so this
//   skips no polygon that the same rule on its own box would keep.
// - Four rows of a column walk the tree as one packet; each ray keeps its own
//   limits and gets exactly the polygons it would get alone. Primary rays
//   take their column's gathered polygons instead where it has them
//   (columns.cpp says why that is the same search).
// - The elimination (trace/elimination.h) is the literal one, operation for
//   operation, with vertex 0, the edges and the ray-free products C and Gr
//   computed once per polygon by the same expressions (the settled mesh does
//   not change while these solves run: only polygons that may rotate again
//   are rotated later, and those never take this solve).
// - Vertex rotations: a polygon whose first pass fails for want of a pivot is
//   rotated once, up front, exactly as its first solve would rotate it; from
//   then on its solves take pass 0 along one axis order, the same for every
//   line, so the workers share the mesh read only. A line parallel to a
//   polygon up to rounding can rotate it again, and that changes the last bits
//   of its later solves, so the order of the calls matters for such polygons.
//   They are found up front (rotation_plan.cpp). Where only primary rays can
//   do it, the changes are replayed there and each solve takes the order of
//   its pixel. Pixels whose rays may meet a polygon that a shadow ray may
//   rotate are traced after all others, one by one in the literal order, with
//   the literal solves of those polygons on the stored mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/parallel.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/fast/scene.h"
#include "trace/trace.h"

namespace fastroute {

// Fills color and depth (each sized by the caller) column by column, prints
// the ten progress lines and ends with fillSkyDepths, on the pool's threads,
// with the bits of traceRaysLiteral; leaves the mesh settled (scene.h).
void traceRaysFast(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                   ColorBuffer& color, DepthBuffer& depth, WorkerPool& pool,
                   const ProgressReport& report = {});

// About what traceRaysFast holds on the heap besides its arguments, for a mesh
// of this many polygons and a pool of `workers`: the scene, the in-order
// pass's marks and scratch, and each worker's column and hints.
std::size_t tracingBytes(std::size_t polygons, int workers);

// One ray's searches on a prepared scene, leaving out the polygons that a
// shadow ray may rotate: exact for lines that meet none of their boxes.
// pixel (pixelInOrder) places the search in the literal order, for the
// polygons whose order primary rays change.
std::optional<NearestHit> findNearestHitFast(const FastScene& scene, Vec3 start, Vec3 end,
                                             std::uint32_t pixel = 0);
bool testShadowFast(const FastScene& scene, Vec3 hitPoint, std::uint16_t hitPolygon,
                    std::uint32_t pixel = 0);

}  // namespace fastroute
