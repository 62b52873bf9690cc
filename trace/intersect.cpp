// The line/triangle solve. All arithmetic is single precision, each formula
// evaluated left to right as written; every test against zero is exact.

#include "trace/trace.h"

namespace {

void setAxis(Vec3& v, int k, float value) {
    if (k == 0)
        v.x = value;
    else if (k == 1)
        v.y = value;
    else
        v.z = value;
}

Vec3 vertex(const Polygon& polygon, int i) {
    return {polygon.posX[i], polygon.posY[i], polygon.posZ[i]};
}

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

float axis(Vec3 v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

Cube boxOf(const Polygon& p) { return {p.minX, p.maxX, p.minY, p.maxY, p.minZ, p.maxZ, false}; }

PolygonEdges edgesOf(const Polygon& polygon) {
    const Vec3 v0 = vertex(polygon, 0);
    return {v0, sub(vertex(polygon, 1), v0), sub(vertex(polygon, 2), v0)};
}

int firstSolvableOrder(const PolygonEdges& g) {
    for (int k = 0; k < 3; ++k) {
        const int p = AxisOrders[k][0], q = AxisOrders[k][1];
        const float c = axis(g.e1, p) * axis(g.e2, q) - axis(g.e2, p) * axis(g.e1, q);
        if (axis(g.e1, p) != 0 && c != 0) return k;
    }
    return -1;
}

bool solveTriangleSystem(Vec3 v0, Vec3 e1, Vec3 e2, Vec3 s, Vec3 d, const int order[3], float& a,
                         float& b, float& t, Vec3& hit) {
    const int p = order[0], q = order[1], r = order[2];
    const Vec3 w = sub(s, v0);
    const float e1p = axis(e1, p), e1q = axis(e1, q), e1r = axis(e1, r);
    const float e2p = axis(e2, p), e2q = axis(e2, q), e2r = axis(e2, r);
    const float dp = axis(d, p), dq = axis(d, q), dr = axis(d, r);
    const float wp = axis(w, p), wq = axis(w, q), wr = axis(w, r);

    // The three pivots: the first edge has no extent along p, the normal has
    // no component along r, the line is parallel to the plane.
    if (e1p == 0.0f) return false;
    const float c = e1p * e2q - e2p * e1q;
    if (c == 0.0f) return false;
    const float eq = e1p * dq - dp * e1q;
    const float gr = e1p * e2r - e2p * e1r;
    const float er = e1p * dr - dp * e1r;
    const float h = eq * gr - c * er;
    if (h == 0.0f) return false;

    const float bq = e1p * wq - e1q * wp;
    const float fr = e1p * wr - e1r * wp;
    const float tt = (c * fr - gr * bq) / h;
    Vec3 point{};
    setAxis(point, p, axis(s, p) + tt * dp);
    setAxis(point, q, axis(s, q) + tt * dq);
    setAxis(point, r, axis(s, r) + tt * dr);
    const float bb = (bq + eq * tt) / c;
    const float aa = ((axis(point, p) - axis(v0, p)) - e2p * bb) / e1p;

    a = aa;
    b = bb;
    t = tt;
    hit = point;
    return true;
}

void rotateVertices(Polygon& polygon) {
    float(*const triples[])[3] = {&polygon.posX, &polygon.posY, &polygon.posZ, &polygon.texU,
                                  &polygon.texV};
    for (float(*triple)[3] : triples) {
        float* v = *triple;
        const float first = v[0];
        v[0] = v[1];
        v[1] = v[2];
        v[2] = first;
    }
}

bool intersectPolygon(Polygon& polygon, float& a, float& b, float& t, float& qx, float& qy,
                      float& qz, float sx, float sy, float sz, float px, float py, float pz) {
    const Vec3 s{sx, sy, sz};
    const Vec3 d = sub({px, py, pz}, s);
    // The cubes' slab test, with the same operands, on the polygon's own box.
    if (!lineHitsCube(boxOf(polygon), s, {px, py, pz})) return false;

    // Each pass tries the three axis orders; a failed pass rotates the stored
    // vertex order, and the third rotation brings the original order back.
    for (int pass = 0; pass < 3; ++pass) {
        const PolygonEdges g = edgesOf(polygon);
        for (const auto& order : AxisOrders) {
            Vec3 hit{};
            if (solveTriangleSystem(g.v0, g.e1, g.e2, s, d, order, a, b, t, hit)) {
                qx = hit.x;
                qy = hit.y;
                qz = hit.z;
                return true;
            }
        }
        rotateVertices(polygon);
    }
    return false;
}
