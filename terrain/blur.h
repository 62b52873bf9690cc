// The separable 21-tap blur shared by the classic and the fine height maps:
// the weights 1 / (|k| + 4)^2 as floats, first along the rows, then along the
// columns, taps clamped to the map; each cell's sums run in tap order and
// its quotient is truncated to a whole number, which stays within the
// value's range. Each pass reads only what the one before wrote, so the
// result does not depend on how the rows are shared among threads.
#pragma once

#include <cstdint>

#include "common/parallel.h"

// Blurs width x height values, cell (c, r) at width * r + c, in place; on
// the pool's threads, with one temporary map of the same size.
void blurHeights(std::uint8_t* values, int width, int height, WorkerPool& pool);
void blurHeights(std::uint16_t* values, int width, int height, WorkerPool& pool);
