// The fine height map: the grey samples of malli.png, any size from 2 x 2 to
// 16384 x 16384, as 16-bit heights where dark is high (as in the classic
// map), and their blur.
#pragma once

#include <cstdint>
#include <vector>

#include "common/parallel.h"

// A value v stands at the height v / FineValuesPerUnit scene units: 0 to
// FineTopHeight (the classic map's 32 steps span 0 to 31).
inline constexpr float FineValuesPerUnit = 2048.0f;
inline constexpr float FineTopHeight = 65535.0f / FineValuesPerUnit;

// Value (c, r) at width * r + c, row 0 being the picture's top row.
struct FineHeightMap {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> values;
};

// The map of width x height samples of the given bits (8 or 16), laid out as
// the map: 65535 - v for a 16-bit sample v, 65535 - 257 * b for an 8-bit b.
// The samples become the values in place, on the pool's threads.
FineHeightMap fineHeightMapOf(std::vector<std::uint16_t> samples, int width, int height, int bits,
                              WorkerPool& pool);

// The classic blur (terrain/blur.h) on the values, in place, on the pool's
// threads.
void blurFineHeightMap(FineHeightMap& map, WorkerPool& pool);
