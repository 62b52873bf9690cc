// Four floats handled together: SSE2 where the compiler targets it, plain
// loops elsewhere. Both do one IEEE single-precision operation per lane, so
// every width gives the same bits.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LANDSCAPE_SSE2_LANES 1
#endif

#if LANDSCAPE_SSE2_LANES

struct Lanes {
    __m128 v;
};
inline Lanes loadLanes(const float* p) { return {_mm_load_ps(p)}; }
inline Lanes splatLanes(float x) { return {_mm_set1_ps(x)}; }
inline void storeLanes(float* p, Lanes a) { _mm_storeu_ps(p, a.v); }
inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Lanes operator/(Lanes a, Lanes b) { return {_mm_div_ps(a.v, b.v)}; }
// The sign bit flipped, as -x does (so -(+0) is -0, unlike 0 - x).
inline Lanes operator-(Lanes a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
inline Lanes squareRoot(Lanes a) { return {_mm_sqrt_ps(a.v)}; }
// _mm_min_ps(a, b) is "a < b ? a : b", _mm_max_ps(a, b) "a > b ? a : b":
// minOf and maxOf lane for lane, NaN operands included.
inline Lanes minOf(Lanes a, Lanes b) { return {_mm_min_ps(a.v, b.v)}; }
inline Lanes maxOf(Lanes a, Lanes b) { return {_mm_max_ps(a.v, b.v)}; }
// Bit k set where !(a[k] > b[k]).
inline int notGreaterMask(Lanes a, Lanes b) {
    return ~_mm_movemask_ps(_mm_cmpgt_ps(a.v, b.v)) & 15;
}
// Bit k set where a[k] >= b[k], a[k] > b[k], a[k] == b[k]: clear with a NaN.
inline int notLessMask(Lanes a, Lanes b) { return _mm_movemask_ps(_mm_cmpge_ps(a.v, b.v)); }
inline int greaterMask(Lanes a, Lanes b) { return _mm_movemask_ps(_mm_cmpgt_ps(a.v, b.v)); }
inline int equalMask(Lanes a, Lanes b) { return _mm_movemask_ps(_mm_cmpeq_ps(a.v, b.v)); }

#else

#include <cmath>

struct Lanes {
    float v[4];
};
inline Lanes loadLanes(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline Lanes splatLanes(float x) { return {{x, x, x, x}}; }
inline void storeLanes(float* p, Lanes a) {
    for (int k = 0; k < 4; ++k) p[k] = a.v[k];
}
template <class Op>
inline Lanes eachLane(Lanes a, Lanes b, Op op) {
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
inline Lanes operator+(Lanes a, Lanes b) {
    return eachLane(a, b, [](float x, float y) { return x + y; });
}
inline Lanes operator-(Lanes a, Lanes b) {
    return eachLane(a, b, [](float x, float y) { return x - y; });
}
inline Lanes operator*(Lanes a, Lanes b) {
    return eachLane(a, b, [](float x, float y) { return x * y; });
}
inline Lanes operator/(Lanes a, Lanes b) {
    return eachLane(a, b, [](float x, float y) { return x / y; });
}
inline Lanes operator-(Lanes a) { return {{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }
inline Lanes squareRoot(Lanes a) {
    return eachLane(a, a, [](float x, float) { return std::sqrt(x); });
}
inline Lanes minOf(Lanes a, Lanes b) {
    return eachLane(a, b, [](float x, float y) { return y > x ? x : y; });
}
inline Lanes maxOf(Lanes a, Lanes b) {
    return eachLane(a, b, [](float x, float y) { return x > y ? x : y; });
}
template <class Test>
inline int maskOf(Lanes a, Lanes b, Test test) {
    int mask = 0;
    for (int k = 0; k < 4; ++k) mask |= (test(a.v[k], b.v[k]) ? 1 : 0) << k;
    return mask;
}
inline int notGreaterMask(Lanes a, Lanes b) {
    return maskOf(a, b, [](float x, float y) { return !(x > y); });
}
inline int notLessMask(Lanes a, Lanes b) {
    return maskOf(a, b, [](float x, float y) { return x >= y; });
}
inline int greaterMask(Lanes a, Lanes b) {
    return maskOf(a, b, [](float x, float y) { return x > y; });
}
inline int equalMask(Lanes a, Lanes b) {
    return maskOf(a, b, [](float x, float y) { return x == y; });
}

#endif

// The same test on one float, as 0 or 1, for rules written once over floats
// and lanes.
inline int notGreaterMask(float a, float b) { return a > b ? 0 : 1; }
