// Bloom on all cores (bloom.cpp), with the bits of the literal form
// (applyBloom in post/bloom.h).
#pragma once

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"

namespace fastroute {

// applyBloom with the rows of each pass split over the pool's threads: each
// pass reads one buffer and writes another, so the split changes no bit.
BlurImage applyBloomFast(ColorBuffer& color, WorkImage& work, PictureSize size, WorkerPool& pool);

}  // namespace fastroute
