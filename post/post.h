// Picture-wide effects and the conversion to bytes.
//
// The effects read one buffer and write another in every pass, so they split
// their rows over the pool's threads without changing a single bit.
#pragma once

#include "common/common.h"
#include "common/parallel.h"

inline constexpr float FocusDepth = 160.0f;

// Fixed 3 x 3 weighted average of every pixel; reads in, writes out.
void applyAntialiasing(const ColorBuffer& in, WorkImage& out, WorkerPool& pool);

// Blurs pixels deeper than FocusDepth by the depth of each tap's pixel.
void applyDepthOfField(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                       WorkerPool& pool);

// Adds half of a blurred, brightened copy back and lowers every channel by 70.
// color is input and output, work is scratch; returns the row-blurred copy.
BlurImage applyBloom(ColorBuffer& color, WorkImage& work, WorkerPool& pool);

// Clamps each channel to 0..255 and truncates it; a NaN becomes 0.
void convertToOutputImage(const ColorBuffer& color, OutputImage& out, WorkerPool& pool);
