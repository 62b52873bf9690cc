// The line/triangle solve. All arithmetic is single precision, each formula
// evaluated left to right as written; every test against zero is exact.

#include "trace/intersect.h"
#include "trace/elimination.h"

namespace {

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
    const float e1[3] = {g.e1.x, g.e1.y, g.e1.z}, e2[3] = {g.e2.x, g.e2.y, g.e2.z};
    for (int k = 0; k < 3; ++k) {
        const int p = AxisOrders[k][0], q = AxisOrders[k][1];
        if (e1[p] != 0 && pivotC(e1, e2, p, q) != 0) return k;
    }
    return -1;
}

bool solveTriangleSystem(Vec3 v0, Vec3 e1, Vec3 e2, Vec3 s, Vec3 d, const int order[3], float& a,
                         float& b, float& t, Vec3& hit) {
    const int p = order[0], q = order[1], r = order[2];
    const float v[3] = {v0.x, v0.y, v0.z}, f[3] = {e1.x, e1.y, e1.z}, g[3] = {e2.x, e2.y, e2.z};
    const float sv[3] = {s.x, s.y, s.z}, dv[3] = {d.x, d.y, d.z};
    // The three pivots: the first edge has no extent along p, the normal has
    // no component along r, the line is parallel to the plane (the last is
    // tested inside the elimination).
    if (f[p] == 0.0f) return false;
    const float c = pivotC(f, g, p, q);
    if (c == 0.0f) return false;
    float aa, bb, tt, point[3];
    if (!eliminate(v, f, g, c, pivotGr(f, g, p, r), p, sv, dv, aa, bb, tt, point)) return false;
    a = aa;
    b = bb;
    t = tt;
    hit = {point[0], point[1], point[2]};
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
