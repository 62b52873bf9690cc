// The camera, the primary and shadow rays, the sky and the tracing stage on
// one thread (rays.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/common.h"
#include "common/scene.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/textures.h"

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
// The same at a classic column and row that need not be whole (the plane
// sampled at another picture size, camera.h).
inline Vec3 planeEnd(float column, float row) {
    const float xc = static_cast<float>(
        ((ColumnSpan * static_cast<double>(column)) / ImageWidth) * PlaneWidth + PlaneLeft);
    const float yr = (row / static_cast<float>(ImageHeight)) * PlaneHeight - PlaneDrop;
    return {xc, yr, ImagePlaneZ};
}

// A shadow ray starts ShadowLift above the hit and ends one LightDirection
// further on, the lift taken in double and rounded once to float.
inline constexpr double ShadowLift = 0.01;
inline Vec3 shadowRayStart(Vec3 hitPoint) {
    return {hitPoint.x, static_cast<float>(static_cast<double>(hitPoint.y) + ShadowLift),
            hitPoint.z};
}
inline Vec3 shadowRayEnd(Vec3 hitPoint, Vec3 sun = LightDirection) {
    return {hitPoint.x + sun.x,
            static_cast<float>(static_cast<double>(hitPoint.y + sun.y) + ShadowLift),
            hitPoint.z + sun.z};
}

// --- Tracing ----------------------------------------------------------------

struct SurfaceHit {
    Vec3 hitPoint;
    std::uint32_t hitPolygon;
    bool inShadow;
    float depth;
    Vec3 viewDirection;  // (hitPoint - eye) / depth
    int column;
    int row;
};

struct NearestHit {
    float t;
    Vec3 hitPoint;
    std::uint32_t polygon;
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
                std::uint32_t hitPolygon, Vec3 sun = LightDirection);

// Sky colour of a row of a picture `height` rows high:
// (255, floor(255 r / height), floor(128 r / height)).
Vec3 skyColor(int row, int height = ImageHeight);

// Depths below this are surface, above it sky.
inline constexpr float SurfaceLimit = 999999.0f;

// Gives enclosed sky pixels the mean depth of their surface neighbours, in
// place, pixel by pixel column by column: a pixel filled earlier counts as
// surface for the ones after it.
void fillSkyDepths(DepthBuffer& depth, PictureSize size);
// The block of taps around a pixel reaches this far each way: its side is the
// odd number nearest 3 k (k = pictureScale(size)), at least 3.
int skyBlockReach(PictureSize size);
// Whether count surface taps of a block of `taps` fill a sky pixel: more than
// two thirds of them (7 of 9).
inline bool fillsSky(int count, int taps) { return count * 9 > 6 * taps; }
// Its step for pixel (c, r): a sky pixel whose block (clamped, its own tap
// included) has enough surface taps gets their mean, summed in tap order.
void fillSkyPixel(DepthBuffer& depth, PictureSize size, int c, int r);
// Calls tap(x, y) for the taps of the block of this reach around pixel
// (c, r) in that step's order (columns outer, rows inner), clamped to the
// picture: at the border a neighbour may come more than once.
template <class Tap>
void forSkyTaps(PictureSize size, int reach, int c, int r, Tap&& tap) {
    for (int i = -reach; i <= reach; ++i) {
        const int x = clampInt(c + i, 0, size.width - 1);
        for (int j = -reach; j <= reach; ++j) tap(x, clampInt(r + j, 0, size.height - 1));
    }
}

// Told the count (1 to 10) each time the tracing completes a tenth of the
// columns; the driver prints it.
using ProgressReport = std::function<void(int tenths)>;
// The console line of a tenth: the count right-aligned in two places, " / 10".
std::string progressLine(int tenths);

// Fills color and depth (each sized by the caller) column by column, reports
// the ten tenths and ends with fillSkyDepths: the literal walk on one thread,
// for any scene (its picture size, camera and sun). The all-cores routes
// (trace/fast/) give the same bits.
void traceRaysLiteral(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                      ColorBuffer& color, DepthBuffer& depth, const Scene& scene,
                      const ProgressReport& report);

// Pieces shared by the routes (the hit pixels' in shading.h).
void writeSky(int column, int row, ColorBuffer& color, DepthBuffer& depth, int width = ImageWidth,
              int height = ImageHeight);
// Reports the next tenth when the finished column of `width` completes one.
void reportProgress(int column, int& progress, const ProgressReport& report,
                    int width = ImageWidth);
