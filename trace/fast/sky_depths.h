// The sky pixels' depths on all cores, with the bits of fillSkyDepths.
#pragma once

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"

namespace fastroute {

// fillSkyDepths (trace/rays.h): the pixels that it could fill are found on
// the pool's threads from running counts of surface and sky, then filled one
// by one in its order (on one thread with the classic 3 x 3 block,
// fillSkyDepths itself).
void fillSkyDepthsFast(DepthBuffer& depth, PictureSize size, WorkerPool& pool);

}  // namespace fastroute
