// Depths, sky colours and the tracing stage, on one thread in the fixed
// column-by-column order. Everything is single precision left to right (the
// rays' end points in rays.h take the two double constants).

#include "trace/rays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "trace/camera.h"
#include "trace/intersect.h"
#include "trace/shading.h"

// Traces a picture pixel by pixel: the nearest polygon along the primary ray is sought, a shadow
// ray is sent from that hit, and either a shaded surface or sky goes into the colour and depth
// buffers. Both searches feed candidates to intersectPolygon, which may leave a polygon's stored
// vertices rotated, so the mesh is state shared between rays and their order can affect rounding.
// Once every column is written, a last pass over the depths alone fills enclosed sky pixels.
std::optional<NearestHit> findNearestHit(PolygonList& mesh, const CubeLevels& levels, Vec3 start,
                                         Vec3 end) {
    if (mesh.empty()) return std::nullopt;
    // Starts above SkyLimit, so a search that accepts nothing fails the final test and yields sky.
    // t counts lengths of end - start, so hits far beyond end still qualify.
    float best = SearchStart;
    Vec3 point{0.0f, 0.0f, 0.0f};
    std::uint32_t index = 0;
    float a = 0, b = 0, t = 0, qx = 0, qy = 0, qz = 0;
    const auto count = static_cast<std::uint32_t>(mesh.size());
    walkCandidates(levels, count, start, end, [&](std::uint32_t i) {
        if (!intersectPolygon(mesh.at(i), a, b, t, qx, qy, qz, start.x, start.y, start.z, end.x,
                              end.y, end.z))
            return true;
        // Strict t < best keeps the lower index on a tie; NaN fails every test.
        if (a >= 0.0f && b >= 0.0f && a + b <= 1.0f && t < best && t > 0.0f) {
            best = t;
            point = {qx, qy, qz};
            index = i;
        }
        return true;
    });
    if (!(best < SkyLimit)) return std::nullopt;
    return NearestHit{best, point, index};
}

// Any one blocker settles the answer, so no nearest t is kept, and t has no upper bound: a polygon
// beyond the ray's end point still casts a shadow.
bool testShadow(PolygonList& mesh, const CubeLevels& levels, Vec3 hitPoint,
                std::uint32_t hitPolygon, Vec3 sun) {
    const Vec3 start = shadowRayStart(hitPoint);
    const Vec3 end = shadowRayEnd(hitPoint, sun);
    bool inShadow = false;
    float a = 0, b = 0, t = 0, qx = 0, qy = 0, qz = 0;
    const auto count = static_cast<std::uint32_t>(mesh.size());
    walkCandidates(levels, count, start, end, [&](std::uint32_t i) {
        // The intersection comes first because it writes a, b and t only on success. It also runs
        // for hitPolygon, whose vertices may therefore be rotated before the index test rejects
        // it.
        if (intersectPolygon(mesh.at(i), a, b, t, qx, qy, qz, start.x, start.y, start.z, end.x,
                             end.y, end.z) &&
            a >= 0.0f && b >= 0.0f && a + b <= 1.0f && t > 0.0f && i != hitPolygon) {
            inShadow = true;
            return false;
        }
        return true;
    });
    return inShadow;
}

// The casts cut off the fraction: row 200 of 400 gives green 127.5, stored as 127.
Vec3 skyColor(int row, int height) {
    const auto r = static_cast<float>(row), h = static_cast<float>(height);
    return {255.0f, static_cast<float>(static_cast<int>(remap(0, h, 0, 255, r))),
            static_cast<float>(static_cast<int>(remap(0, h, 0, 128, r)))};
}

// Adding 0.5 before the cast rounds to nearest: k = 1 gives 1.5, so reach 1 and side 3; k = 2
// gives reach 3 and side 7.
int skyBlockReach(PictureSize size) {
    const float k = pictureScale(size);
    return std::max(1, static_cast<int>((3.0f * k - 1.0f) / 2.0f + 0.5f));
}

namespace {

// fillSkyPixel with the reach given, inlined into the whole walk.
inline void fillPixel(DepthBuffer& depth, PictureSize size, int reach, int c, int r) {
    float& centre = depth[size.width * r + c];
    if (!(centre > SurfaceLimit)) return;
    int count = 0;
    float sum = 0.0f;
    forSkyTaps(size, reach, c, r, [&](int x, int y) {
        const float d = depth[size.width * y + x];
        if (d < SurfaceLimit) {
            ++count;
            sum += d;
        }
    });
    const int side = 2 * reach + 1;
    // With reach 1 at least 7 of 9 taps must be surface. Clamping repeats the pixel's own sky tap,
    // four times in a corner, leaving at most 5, so corners stay unfilled.
    if (fillsSky(count, side * side)) centre = sum / static_cast<float>(count);
}

}  // namespace

void fillSkyPixel(DepthBuffer& depth, PictureSize size, int c, int r) {
    fillPixel(depth, size, skyBlockReach(size), c, r);
}

void fillSkyDepths(DepthBuffer& depth, PictureSize size) {
    const int reach = skyBlockReach(size);
    for (int c = 0; c < size.width; ++c)
        for (int r = 0; r < size.height; ++r) fillPixel(depth, size, reach, c, r);
}

void writeSky(int column, int row, ColorBuffer& color, DepthBuffer& depth, int width, int height) {
    const std::size_t pixel = static_cast<std::size_t>(width) * static_cast<std::size_t>(row) +
                              static_cast<std::size_t>(column);
    const Vec3 sky = skyColor(row, height);
    color[3 * pixel + 0] = sky.x;
    color[3 * pixel + 1] = sky.y;
    color[3 * pixel + 2] = sky.z;
    depth[pixel] = SkyDepth;
}

std::string progressLine(int tenths) {
    std::string line(tenths < 10 ? 1 : 0, ' ');
    line += std::to_string(tenths);
    line += " / 10";
    return line;
}

// Advances at most one tenth per call, so pictures under 11 columns get fewer than ten reports. At
// width 600 the first comes at column 60 (600 / 599 = 1) and the tenth at column 599. Width must
// be at least 2.
void reportProgress(int column, int& progress, const ProgressReport& report, int width) {
    if ((10 * column) / (width - 1) > progress) {
        ++progress;
        if (report) report(progress);
    }
}

void traceRaysLiteral(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                      ColorBuffer& color, DepthBuffer& depth, const Scene& scene,
                      const ProgressReport& report) {
    const Camera camera = cameraFor(scene);
    const ShadingView view{camera.eye, scene.sun, scene.width};
    int progress = 0;
    for (int c = 0; c < scene.width; ++c) {
        for (int r = 0; r < scene.height; ++r) {
            const std::optional<NearestHit> nearest =
                findNearestHit(mesh, levels, camera.eye, primaryEnd(camera, c, r));
            if (!nearest) {
                writeSky(c, r, color, depth, scene.width, scene.height);
                continue;
            }
            const bool inShadow =
                testShadow(mesh, levels, nearest->hitPoint, nearest->polygon, scene.sun);
            writeSurface(*nearest, inShadow, c, r, mesh, textures, color, depth, view);
        }
        reportProgress(c, progress, report, scene.width);
    }
    // Must follow the whole walk, since a block reaches into columns on both sides. Filled pixels
    // keep their sky colour.
    fillSkyDepths(depth, pictureSize(scene));
}
