#include <cmath>

#include "terrain/polygon.h"

namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 unit(Vec3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / len, v.y / len, v.z / len};
}

Vec3 negated(Vec3 v) { return {-v.x, -v.y, -v.z}; }

// std::fmin and std::fmax (a NaN gives way to a number), inline: the library
// calls cost more than the rest of the box. Where the two operands are equal
// zeros of either sign the one kept may differ from the library's, which no
// bound below can show: the bound is the least or greatest moved by 0.001.
float minNumber(float a, float b) { return a < b || b != b ? a : b; }
float maxNumber(float a, float b) { return a > b || b != b ? a : b; }
float min3(float a, float b, float c) { return minNumber(minNumber(a, b), c); }
float max3(float a, float b, float c) { return maxNumber(maxNumber(a, b), c); }

// The vertex box widened by 0.001.
void setBox(Polygon& p) {
    p.minX = min3(p.posX[0], p.posX[1], p.posX[2]) - 0.001f;
    p.maxX = max3(p.posX[0], p.posX[1], p.posX[2]) + 0.001f;
    p.minY = min3(p.posY[0], p.posY[1], p.posY[2]) - 0.001f;
    p.maxY = max3(p.posY[0], p.posY[1], p.posY[2]) + 0.001f;
    p.minZ = min3(p.posZ[0], p.posZ[1], p.posZ[2]) - 0.001f;
    p.maxZ = max3(p.posZ[0], p.posZ[1], p.posZ[2]) + 0.001f;
}

}  // namespace

Polygon polygonShape(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                     float z2) {
    Polygon p{};
    p.posX[0] = x0;
    p.posX[1] = x1;
    p.posX[2] = x2;
    p.posY[0] = y0;
    p.posY[1] = y1;
    p.posY[2] = y2;
    p.posZ[0] = z0;
    p.posZ[1] = z1;
    p.posZ[2] = z2;
    setBox(p);
    return p;
}

Polygon::Polygon(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                 float z2, float u0, float v0, float u1, float v1, float u2, float v2)
    : posX{x0, x1, x2}, posY{y0, y1, y2}, posZ{z0, z1, z2}, texU{u0, u1, u2}, texV{v0, v1, v2} {
    const Vec3 p0{x0, y0, z0};
    const Vec3 e1 = sub({x1, y1, z1}, p0);
    const Vec3 e2 = sub({x2, y2, z2}, p0);
    normal =
        unit({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});

    const float du1 = u1 - u0, dv1 = v1 - v0, du2 = u2 - u0, dv2 = v2 - v0;
    const float d = du1 * dv2 - du2 * dv1;
    const Vec3 t{(e1.x * dv2 - e2.x * dv1) / d, (e1.y * dv2 - e2.y * dv1) / d,
                 (e1.z * dv2 - e2.z * dv1) / d};
    const Vec3 b{(e2.x * du1 - e1.x * du2) / d, (e2.y * du1 - e1.y * du2) / d,
                 (e2.z * du1 - e1.z * du2) / d};
    tangent = negated(unit(t));
    bitangent = negated(unit(b));

    setBox(*this);
}
