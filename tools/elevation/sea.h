// The sea at a level: the cells at or below it that water reaches from the
// open sea, through cells at or below it. The open sea comes in over the
// map's edge where the ground around the map (read five times as far each
// way, coarser) leads there from the edge of that wider ground or from the
// end of the data; and from nodata that lies along the edge beside ground
// near the level, as a sea that a raster leaves out. A closed basin below
// the level (the Dead Sea's rift, the Qattara) stays dry.
#pragma once

#include <string>
#include <vector>

#include "tools/elevation/map_heights.h"

// On a grid of width x height: the cells that water reaches. open says per
// cell (only the edge's are read) where water may come in over the grid's
// edge; empty, everywhere.
std::vector<bool> floodSea(const CellHeights& cells, int width, int height, double level,
                           const std::vector<bool>& open = {});

// The map's sea at a level, the ground around the map taken into account.
std::vector<bool> findSea(const HeightSource& source, const Framing& framing,
                          const CellHeights& cells, int width, int height, double level);

struct FlatSurface {
    double height;
    long long cells;
};

struct FlatWater {
    std::vector<bool> water;            // per cell
    std::vector<FlatSurface> surfaces;  // the largest first
};

// samplesPerCell: the data's samples under a cell (below 1 where cells are
// smaller than samples). Cells marked in skip (the sea) are not water.
FlatWater findFlatWater(const CellHeights& cells, int width, int height, double samplesPerCell,
                        const std::vector<bool>& skip = {});

// The map's flat water, each surface also shut in by higher ground in the
// ground around the map (a terrace that the map's edge cuts off is not).
FlatWater findLakes(const HeightSource& source, const Framing& framing, const CellHeights& cells,
                    int width, int height, double samplesPerCell, const std::vector<bool>& skip);

// The hint for a map imported without a sea level, empty when its ground
// holds no sea at 0 m: heights below 0 open to the sea, sea stored as 0 m,
// or as nodata along a coast; and flat water surfaces, which a sea level
// paints as water.
std::string seaHint(const HeightSource& source, const Framing& framing, const CellHeights& cells,
                    int width, int height, double samplesPerCell);
