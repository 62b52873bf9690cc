// The classic height map's preparation: the blur and the scale-down, and the
// mesh's height rule at a grid point.
#pragma once

#include "common/common.h"

// Separable 21-tap blur (weights 1 / (|k| + 4)^2, clamped taps), in place.
void blurHeightMap(HeightMap& map);

// Scale-down by the constant factor 1: a fresh copy; the source is released.
HeightMap scaleDownHeightMap(HeightMap&& map);

// (255 - byte) >> 3 at column x, row 127 - z; 0 <= x <= 191, 0 <= z <= 127.
int gridHeight(const HeightMap& map, int x, int z);
