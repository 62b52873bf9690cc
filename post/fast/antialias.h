// Antialiasing on all cores (antialias.cpp), with the bits of the literal
// form (applyAntialiasing in post/antialias.h).
#pragma once

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"

namespace fastroute {

// applyAntialiasing with its rows split over the pool's threads: each reads
// in and writes only its own rows of out, so the split changes no bit.
void applyAntialiasingFast(const ColorBuffer& in, WorkImage& out, PictureSize size,
                           WorkerPool& pool);

}  // namespace fastroute
