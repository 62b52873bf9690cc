// The sky pixels' depths on all cores, with the bits of fillSkyDepths.
#pragma once

#include "common/common.h"
#include "common/parallel.h"

namespace fastroute {

// fillSkyDepths (trace/rays.h): the pixels that it could fill are found on
// the pool's threads, then filled one by one in its order (on one thread,
// fillSkyDepths itself).
void fillSkyDepthsFast(DepthBuffer& depth, WorkerPool& pool);

}  // namespace fastroute
