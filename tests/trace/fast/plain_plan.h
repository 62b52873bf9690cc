// The rotation plan worked out plainly, as the tests' oracle: no screen, no
// blocks, no skipped solves.
#pragma once

#include "terrain/terrain.h"
#include "trace/fast/rotation_plan.h"

// Each settled polygon is marked when the full bound says that a shadow ray
// may rotate it (shadowRaysMayRotate); every other one has its primary solves
// replayed by the literal solve at every pixel of its range (pixelsSeeing),
// in pixel order, and each change of its vertex order noted.
fastroute::RotationPlan plainPlan(const PolygonList& settled);
