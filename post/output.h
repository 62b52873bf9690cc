// The float picture as bytes (output.cpp): one form, on the pool's threads,
// for both routes (the bytes cannot depend on how the floats are split).
#pragma once

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"

// Clamps each channel to 0..255 and truncates it; a NaN becomes 0.
void convertToOutputImage(const ColorBuffer& color, OutputImage& out, PictureSize size,
                          WorkerPool& pool);
