// What the all-cores route prepares before tracing, in one pass over the
// mesh: settled vertex orders, the rotation plan, each polygon's solver data
// and the box trees.
#pragma once

#include <cstdint>
#include <vector>

#include "common/parallel.h"
#include "spatial/box_tree.h"
#include "spatial/spatial.h"
#include "trace/fast/rotation_plan.h"
#include "trace/fast/solver.h"

namespace fastroute {

// Box trees over the polygons (spatial/box_tree.h): one over all, one over
// those that a shadow ray may rotate; the solvers; the replayed rotations;
// and the cube levels for lines that the trees cannot take.
struct FastScene {
    BoxTree all;
    BoxTree rotating;  // no nodes when no polygon may rotate again
    std::vector<FastSolver> solvers;
    RotationPlan rotations;
    const CubeLevels* levels = nullptr;
    const PolygonList* mesh = nullptr;  // the settled mesh
    std::uint32_t count = 0;
};

// Rotates each stored polygon as its first solve would, so that later solves
// take pass 0 unless their own line is parallel to the polygon; plans what
// lines of the picture may still change (rotation_plan.h) and gives each
// polygon its solver data, each run of polygons by one thread; then builds
// the trees. The scene keeps pointers to mesh and levels, which must outlive
// it.
FastScene prepareSettledScene(PolygonList& mesh, const CubeLevels& levels, WorkerPool& pool);

}  // namespace fastroute
