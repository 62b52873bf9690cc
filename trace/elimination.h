// The elimination for S + t D = V0 + a E1 + b E2 along the axis order
// (p, q, r), written once for the literal solve and the all-cores route.
// (p, q, r) is one of the three orders that the solve tries (AxisOrders).
// Single precision, each formula left to right as written.
#pragma once

// The two ray-free products: the pivot C and the normal's r part Gr.
inline float pivotC(const float e1[3], const float e2[3], int p, int q) {
    return e1[p] * e2[q] - e2[p] * e1[q];
}
inline float pivotGr(const float e1[3], const float e2[3], int p, int r) {
    return e1[p] * e2[r] - e2[p] * e1[r];
}

// The attempt's steps for any value type T whose operations are IEEE single
// precision per value: float, or Lanes (common/lanes.h) for four polygons
// at once. Each step takes the components along p, q and r of the edges E1
// and E2, of vertex 0, of the start S and of the direction D.
//
// The last pivot H (false below when zero: the line is parallel to the
// plane), with Eq kept for the rest.
template <class T>
T lastPivot(T e1p, T e1q, T e1r, T c, T gr, T dp, T dq, T dr, T& eq) {
    eq = e1p * dq - dp * e1q;
    const T er = e1p * dr - dp * e1r;
    return eq * gr - c * er;
}
// What depends on the start but not on the direction, from W = S - V0: for
// lines from one point, the same for all of them.
template <class T>
struct StartTerms {
    T bq, numerator;
};
template <class T>
StartTerms<T> startTerms(T e1p, T e1q, T e1r, T c, T gr, T wp, T wq, T wr) {
    const T bq = e1p * wq - e1q * wp;
    const T fr = e1p * wr - e1r * wp;
    return {bq, c * fr - gr * bq};
}
// The rest once H is known not to be zero: a, b, t and the hit point.
template <class T>
void finishAttempt(T e1p, T e2p, T v0p, T c, StartTerms<T> start, T eq, T h, T sp, T sq, T sr, T dp,
                   T dq, T dr, T& a, T& b, T& t, T& hp, T& hq, T& hr) {
    const T tt = start.numerator / h;
    hp = sp + tt * dp;
    hq = sq + tt * dq;
    hr = sr + tt * dr;
    const T bb = (start.bq + eq * tt) / c;
    a = ((hp - v0p) - e2p * bb) / e1p;
    b = bb;
    t = tt;
}

// The rest of the attempt once E1[p] and C are known not to be zero: false
// when the last pivot H is zero, else a, b, t and the hit point. With the
// axes known when compiling, every operand is at a fixed place.
template <int p, int q, int r>
inline bool eliminateAlong(const float v0[3], const float e1[3], const float e2[3], float c,
                           float gr, const float s[3], const float d[3], float& a, float& b,
                           float& t, float hit[3]) {
    float eq;
    const float h = lastPivot(e1[p], e1[q], e1[r], c, gr, d[p], d[q], d[r], eq);
    if (h == 0.0f) return false;
    const float w[3] = {s[0] - v0[0], s[1] - v0[1], s[2] - v0[2]};
    const StartTerms<float> start = startTerms(e1[p], e1[q], e1[r], c, gr, w[p], w[q], w[r]);
    finishAttempt(e1[p], e2[p], v0[p], c, start, eq, h, s[p], s[q], s[r], d[p], d[q], d[r], a, b, t,
                  hit[p], hit[q], hit[r]);
    return true;
}

// The same for an order of AxisOrders given when running: (p, q, r) is one
// of (0, 1, 2), (2, 0, 1) and (1, 2, 0), the one that starts with p.
inline bool eliminate(const float v0[3], const float e1[3], const float e2[3], float c, float gr,
                      int p, const float s[3], const float d[3], float& a, float& b, float& t,
                      float hit[3]) {
    switch (p) {
        case 0:
            return eliminateAlong<0, 1, 2>(v0, e1, e2, c, gr, s, d, a, b, t, hit);
        case 2:
            return eliminateAlong<2, 0, 1>(v0, e1, e2, c, gr, s, d, a, b, t, hit);
        default:
            return eliminateAlong<1, 2, 0>(v0, e1, e2, c, gr, s, d, a, b, t, hit);
    }
}
