// Depth of field on all cores (depth_of_field.cpp), with the bits of the
// literal form (applyDepthOfField in post/depth_of_field.h).
#pragma once

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"

namespace fastroute {

// applyDepthOfField with the rows of each pass split over the pool's threads:
// each pass reads one buffer and writes another, so the split changes no bit.
void applyDepthOfFieldFast(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                           PictureSize size, WorkerPool& pool);

}  // namespace fastroute
