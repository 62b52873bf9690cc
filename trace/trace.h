// Ray tracing: the line/triangle solve, primary and shadow rays, the surface
// images and the shading of a hit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/common.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"

// --- Intersection -----------------------------------------------------------

// Axis orders tried by the solver, as (p, q, r) with 0 = x, 1 = y, 2 = z.
inline constexpr int AxisOrders[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};

// One elimination attempt for S + t D = V0 + a E1 + b E2 along (p, q, r),
// one of AxisOrders.
// Writes a, b, t and the hit point only on success.
bool solveTriangleSystem(Vec3 v0, Vec3 e1, Vec3 e2, Vec3 s, Vec3 d, const int order[3], float& a,
                         float& b, float& t, Vec3& hit);

// Shifts the five per-vertex triples by one: new vertex 0 = old vertex 1.
void rotateVertices(Polygon& polygon);

// What a pass of the solve starts from, in the polygon's present vertex
// order: vertex 0 and the edges to vertices 1 and 2, float differences.
struct PolygonEdges {
    Vec3 v0, e1, e2;
};
PolygonEdges edgesOf(const Polygon& polygon);

// The first of AxisOrders whose first two pivots (E1[p] and C) are not zero,
// or -1: a pass can only succeed from there on.
int firstSolvableOrder(const PolygonEdges& edges);

float axis(Vec3 v, int k);         // component 0 = x, 1 = y, 2 = z
Cube boxOf(const Polygon& polygon);  // the polygon's own box as a cube

// Box rejection, then up to three passes of the three axis orders with a
// vertex rotation after each failed pass. A rotation stays in the stored
// polygon. Outputs are written only when true is returned.
bool intersectPolygon(Polygon& polygon, float& a, float& b, float& t, float& qx, float& qy,
                      float& qz, float sx, float sy, float sz, float px, float py, float pz);

// --- Surface images ---------------------------------------------------------

// Seven 256 x 256 images, row 0 = top row of the picture.
struct TextureSet {
    std::vector<std::uint8_t> rockColor;     // RGB, texel (u, v) at 3 * (256 v + u)
    std::vector<std::uint8_t> snowColor;
    std::vector<std::uint8_t> rockNormal;
    std::vector<std::uint8_t> snowNormal;
    std::vector<std::uint8_t> mixMask;       // one byte (red) per texel at 256 v + u
    std::vector<std::uint8_t> rockParallax;
    std::vector<std::uint8_t> snowParallax;
};

inline constexpr int TextureSize = 256;

// Reads the seven files under "img/" (relative to the working directory) in
// their fixed order. On the first missing, refused or wrongly sized file it
// prints its line and gives nothing.
std::optional<TextureSet> loadTextureSet();

// --- The camera and the sun -------------------------------------------------

// The primary ray of pixel (column, row) runs from EyePoint to its point on
// the image plane z = ImagePlaneZ:
//   x = ((ColumnSpan * column) / 600) * PlaneWidth + PlaneLeft, in double,
//   y = (row / 400) * PlaneHeight - PlaneDrop, in float.
inline constexpr double ColumnSpan = 0.85;
inline constexpr float PlaneWidth = 192.0f, PlaneLeft = 16.0f;
inline constexpr float PlaneHeight = 128.0f, PlaneDrop = 64.0f;
inline constexpr float ImagePlaneZ = 80.0f;
// How far the end point moves per column (0.272) and per row (0.32).
inline constexpr double ColumnStep = ColumnSpan * PlaneWidth / ImageWidth;
inline constexpr double RowStep = static_cast<double>(PlaneHeight) / ImageHeight;

// The end point of pixel (column, row)'s primary ray (inline, so that the
// rows of one column share its x). Single precision left to right, except
// for x, whose sum is taken in double around the double ColumnSpan and
// rounded once to float.
inline Vec3 primaryRayEnd(int column, int row) {
    const float xc =
        static_cast<float>(((ColumnSpan * column) / ImageWidth) * PlaneWidth + PlaneLeft);
    const float yr =
        (static_cast<float>(row) / static_cast<float>(ImageHeight)) * PlaneHeight - PlaneDrop;
    return {xc, yr, ImagePlaneZ};
}

// A shadow ray starts ShadowLift above the hit and ends one LightDirection
// further on, the lift taken in double and rounded once to float.
inline constexpr double ShadowLift = 0.01;
inline Vec3 shadowRayStart(Vec3 hitPoint) {
    return {hitPoint.x, static_cast<float>(static_cast<double>(hitPoint.y) + ShadowLift),
            hitPoint.z};
}
inline Vec3 shadowRayEnd(Vec3 hitPoint) {
    return {hitPoint.x + LightDirection.x,
            static_cast<float>(static_cast<double>(hitPoint.y + LightDirection.y) + ShadowLift),
            hitPoint.z + LightDirection.z};
}

// --- Tracing ----------------------------------------------------------------

struct SurfaceHit {
    Vec3 hitPoint;
    std::uint16_t hitPolygon;
    bool inShadow;
    float depth;
    Vec3 viewDirection;  // (hitPoint - EyePoint) / depth
    int column;
    int row;
};

struct NearestHit {
    float t;
    Vec3 hitPoint;
    std::uint16_t polygon;
};

// A primary search starts from the parameter SearchStart; a nearest hit at
// SkyLimit or beyond is sky.
inline constexpr float SearchStart = 1000.0f;
inline constexpr float SkyLimit = 999.0f;

// Nearest accepted hit on the segment start..end; empty for sky.
std::optional<NearestHit> findNearestHit(PolygonList& mesh, const CubeLevels& levels, Vec3 start,
                                         Vec3 end);

// Whether any polygon but hitPolygon lies on the half-line towards the sun.
bool testShadow(PolygonList& mesh, const CubeLevels& levels, Vec3 hitPoint,
                std::uint16_t hitPolygon);

// Sky colour of a picture row: (255, floor(255 r / 400), floor(128 r / 400)).
Vec3 skyColor(int row);

// Writes the pixel's three floats from the hit, its polygon and the surfaces.
void shadeHit(const SurfaceHit& hit, const PolygonList& mesh, const TextureSet& textures,
              ColorBuffer& color);
// g^10 for the specular term: std::pow(double(g), 10.0) rounded to float.
float tenthPower(float g);

// Gives enclosed sky pixels the mean depth of their surface neighbours, in place.
void fillSkyDepths(DepthBuffer& depth);

// Fills color and depth (each sized by the caller) column by column, prints
// the ten progress lines and ends with fillSkyDepths: the literal walk on one
// thread. The all-cores route (trace/fast/fast_trace.h) gives the same bits.
void traceRaysLiteral(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                      ColorBuffer& color, DepthBuffer& depth);

// Pieces shared by both routes.
void writeSky(int column, int row, ColorBuffer& color, DepthBuffer& depth);
// Depth, view direction and shading of a pixel whose primary ray hit.
void writeSurface(const NearestHit& nearest, bool inShadow, int column, int row,
                  const PolygonList& mesh, const TextureSet& textures, ColorBuffer& color,
                  DepthBuffer& depth);
// The same for pixels (column, row + i) at once, each i with a hit.
void writeSurfaces(const NearestHit* const (&hits)[4], const bool (&inShadow)[4], int column,
                   int row, const PolygonList& mesh, const TextureSet& textures, ColorBuffer& color,
                   DepthBuffer& depth);
// Prints the next progress line when the finished column completes a tenth.
void reportProgress(int column, int& progress);
