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

// The rest of the attempt once E1[p] and C are known not to be zero: false
// when the last pivot H is zero (the line is parallel to the plane), else
// a, b, t and the hit point. With the axes known when compiling, every
// operand is at a fixed place.
template <int p, int q, int r>
inline bool eliminateAlong(const float v0[3], const float e1[3], const float e2[3], float c,
                           float gr, const float s[3], const float d[3], float& a, float& b,
                           float& t, float hit[3]) {
    const float e1p = e1[p];
    const float eq = e1p * d[q] - d[p] * e1[q];
    const float er = e1p * d[r] - d[p] * e1[r];
    const float h = eq * gr - c * er;
    if (h == 0.0f) return false;
    const float w[3] = {s[0] - v0[0], s[1] - v0[1], s[2] - v0[2]};
    const float bq = e1p * w[q] - e1[q] * w[p];
    const float fr = e1p * w[r] - e1[r] * w[p];
    const float tt = (c * fr - gr * bq) / h;
    hit[p] = s[p] + tt * d[p];
    hit[q] = s[q] + tt * d[q];
    hit[r] = s[r] + tt * d[r];
    const float bb = (bq + eq * tt) / c;
    a = ((hit[p] - v0[p]) - e2[p] * bb) / e1p;
    b = bb;
    t = tt;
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
