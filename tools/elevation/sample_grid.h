// The samples under a window, read at a density that follows the map, not
// the raster: from the coarsest overview that still gives a few samples a
// cell, every step-th sample beyond that, block by block so that no block is
// read twice. Each sample is checked on its way in; the result is a small
// in-memory raster of heights in metres, NaN where a sample is missing, for
// GDAL's warper.
#pragma once

#include <string>

#include "tools/elevation/height_source.h"

struct SampleCounts {
    long long read = 0;
    long long noData = 0;      // nodata or masked
    long long nonFinite = 0;   // NaN or infinite
    long long outOfRange = 0;  // SRTM's -32768, or beyond the heights the Earth has
};

struct SampleGrid {
    Dataset dataset;  // Float64, NaN for a missing sample, its transform and coordinate system the
                      // raster's
    SampleCounts counts;
    int level = 0;  // 0: the raster's own samples, n: its overview n
    int stepAcross = 1;
    int stepDown = 1;
    std::string error;
};

// Heights on the Earth lie within these (metres); beyond them a sample is
// a void or garbage. Another body's lie within a fifth of its radius of its
// ellipsoid. A picture's values are no metres: there only the absurd ones
// count as missing.
inline constexpr double LowestHeight = -11000;
inline constexpr double HighestHeight = 9000;
inline constexpr double BodyReach = 0.2;
inline constexpr double PictureLimit = 1e300;

// The heights a source's samples may have: from low to high.
struct HeightLimits {
    double low = LowestHeight;
    double high = HighestHeight;
};
HeightLimits heightLimits(const HeightSource& source);

// The height of a raw sample, or NaN when it is missing (counted in counts).
double sampleHeight(const HeightSource& source, double raw, bool masked, SampleCounts& counts);

// box: the columns and rows of the raster to read (columns may run past its
// edges when it goes round the Earth). samplesAcross and samplesDown: the
// raster's samples a map cell holds; maxSide bounds the grid's size.
SampleGrid readSamples(const HeightSource& source, const double box[4], double samplesAcross,
                       double samplesDown, int maxSide, bool progress);
