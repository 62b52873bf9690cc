// A picture column on all cores: its primary rays from what the column
// gathers, its shadow rays four rows at a time through the tree together,
// each first trying the polygon that blocked a neighbour's.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trace/fast/columns.h"
#include "trace/fast/scene.h"
#include "trace/trace.h"

namespace fastroute {

// The polygon that blocked each row's last shadow ray on this worker, if it
// was blocked. The shadow rays run parallel, and a row's ray starts close to
// that of the same row one column over and to that of the row below, so the
// polygon that blocked one of those often blocks it too and spares it the
// walk. Any blocker gives the same answer: a hint changes the work, never the
// result (for a line the tree takes, every polygon that blocks it is one the
// walk would offer, see fast_trace.h).
struct alignas(64) ShadowHints {
    std::array<std::uint32_t, ImageHeight> blocker{};
    std::array<bool, ImageHeight> known{};
};

// Traces every pixel of the column whose rays meet no polygon that may rotate
// again, and marks the others in inOrder (one byte per pixel, pixelInOrder)
// for the in-order pass. candidates and hints are the worker's own.
void traceColumn(const FastScene& scene, const PolygonList& mesh, const TextureSet& textures,
                 int column, ColumnCandidates& candidates, ShadowHints& hints,
                 std::vector<std::uint8_t>& inOrder, ColorBuffer& color, DepthBuffer& depth);

}  // namespace fastroute
