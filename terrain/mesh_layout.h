// The mesh's layout as data: the border's size and height, the span of the
// grid, and the tables of each triangle's corners in the mesh's order. The
// mesh (mesh.cpp) and the benchmarks' indexed form of it read them.
#pragma once

#include <array>
#include <cstdint>

#include "common/common.h"

inline constexpr float BorderHeight = 8.0f;
inline constexpr float BorderWidth = 50.0f;
inline constexpr int SpanX = MapWidth - 1;   // 191
inline constexpr int SpanZ = MapHeight - 1;  // 127

namespace mesh_layout {

// Where a table vertex lies along one axis: at a grid line (the pass's step,
// the one after it, the first or the last) or on the border's outer line
// before the first or beyond the last. A vertex on two grid lines takes the
// grid's height there, any other the border's.
enum class At : std::uint8_t { Step, Next, First, Last, Before, Beyond };

struct TableVertex {
    At x;
    At z;
    float u;
    float v;
};
using TableTriangle = std::array<TableVertex, 3>;

inline constexpr At S = At::Step, N = At::Next, F = At::First, L = At::Last, B = At::Before,
                    O = At::Beyond;

// Grid cell (i, j): A, then B. The step is i along x, j along z.
inline constexpr std::array<TableTriangle, 2> CellTriangles{{
    {{{S, S, 0, 0}, {N, S, 1, 0}, {S, N, 0, 1}}},
    {{{N, S, 1, 0}, {N, N, 1, 1}, {S, N, 0, 1}}},
}};

// Aprons on the edges z = 0 (F1, F2) and z = 127 (F3, F4). The step is x's.
inline constexpr std::array<TableTriangle, 4> ZEdgeAprons{{
    {{{S, F, 0, 1}, {S, B, 0, 0}, {N, F, 1, 1}}},
    {{{N, F, 1, 1}, {S, B, 0, 0}, {N, B, 1, 0}}},
    {{{S, O, 0, 1}, {S, L, 0, 0}, {N, O, 1, 1}}},
    {{{N, O, 1, 1}, {S, L, 0, 0}, {N, L, 1, 0}}},
}};

// Aprons on the edges x = 0 (S1, S2) and x = 191 (S3, S4). The step is z's.
inline constexpr std::array<TableTriangle, 4> XEdgeAprons{{
    {{{F, S, 1, 0}, {F, N, 1, 1}, {B, S, 0, 0}}},
    {{{B, S, 0, 0}, {F, N, 1, 1}, {B, N, 0, 1}}},
    {{{O, S, 1, 0}, {O, N, 1, 1}, {L, S, 0, 0}}},
    {{{L, S, 0, 0}, {O, N, 1, 1}, {L, N, 0, 1}}},
}};

// The four 50 x 50 border corners, K1 to K8.
inline constexpr std::array<TableTriangle, 8> CornerTriangles{{
    {{{F, F, 1, 1}, {B, F, 0, 1}, {F, B, 1, 0}}},
    {{{B, F, 0, 1}, {B, B, 0, 0}, {F, B, 1, 0}}},
    {{{O, F, 1, 1}, {L, F, 0, 1}, {O, B, 1, 0}}},
    {{{L, F, 0, 1}, {L, B, 0, 0}, {O, B, 1, 0}}},
    {{{F, O, 1, 1}, {B, O, 0, 1}, {F, L, 1, 0}}},
    {{{B, O, 0, 1}, {B, L, 0, 0}, {F, L, 1, 0}}},
    {{{O, O, 1, 1}, {L, O, 0, 1}, {O, L, 1, 0}}},
    {{{L, O, 0, 1}, {L, L, 0, 0}, {O, L, 1, 0}}},
}};

// The grid line of `at` for the pass's step on an axis of `points` lines,
// or -1 for the border's outer line.
constexpr int gridLine(At at, int step, int points) {
    switch (at) {
        case At::Step:
            return step;
        case At::Next:
            return step + 1;
        case At::First:
            return 0;
        case At::Last:
            return points - 1;
        default:
            return -1;
    }
}

}  // namespace mesh_layout
