// A production ray tracer on our work, as a yardstick: Embree builds its BVH
// over the demo scene's mesh and traces the same primary rays (nearest hit,
// from EyePoint towards each pixel's image-plane point) and shadow rays (any
// hit, from 0.01 above each hit along LightDirection). Rays go in 16-ray
// packets over 4 x 4 pixel tiles. Embree does not give our bits; it shows what
// the hardware does with this many rays and triangles.
//
// usage: landscape_embree [--threads N] [--repeat N]
//   N threads for the build (Embree's own) and the tracing (our pool, tiles
//   split by rows of tiles); default all cores. Prints the median build,
//   trace and total milliseconds over the repetitions.
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/demo_scene.h"
#include "common/parallel.h"

namespace {

constexpr int Tile = 4;  // 4 x 4 pixels per 16-ray packet
constexpr int TileColumns = ImageWidth / Tile;
constexpr int TileRows = ImageHeight / Tile;
static_assert(ImageWidth % Tile == 0 && ImageHeight % Tile == 0);

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

RTCScene buildScene(RTCDevice device, const PolygonList& mesh) {
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                3 * sizeof(float), 3 * mesh.size()));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), mesh.size()));
    for (std::size_t i = 0; i < mesh.size(); ++i)
        for (int v = 0; v < 3; ++v) {
            const std::size_t k = 3 * i + static_cast<std::size_t>(v);
            vertices[3 * k] = mesh[i].posX[v];
            vertices[3 * k + 1] = mesh[i].posY[v];
            vertices[3 * k + 2] = mesh[i].posZ[v];
            indices[k] = static_cast<unsigned>(k);
        }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    return scene;
}

// Primary and shadow packets of the tile rows [first, last); counts hits and
// shadowed hits so that nothing is optimised away.
void traceTiles(RTCScene scene, int first, int last, long& hits, long& shadowed) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    alignas(64) RTCRayHit16 primary;
    alignas(64) RTCRay16 shadow;
    alignas(64) int valid[16];
    for (int ty = first; ty < last; ++ty)
        for (int tx = 0; tx < TileColumns; ++tx) {
            for (int i = 0; i < 16; ++i) {
                const int c = Tile * tx + i % Tile, r = Tile * ty + i / Tile;
                const Vec3 end = primaryRayEnd(c, r);
                primary.ray.org_x[i] = EyePoint.x;
                primary.ray.org_y[i] = EyePoint.y;
                primary.ray.org_z[i] = EyePoint.z;
                primary.ray.dir_x[i] = end.x - EyePoint.x;
                primary.ray.dir_y[i] = end.y - EyePoint.y;
                primary.ray.dir_z[i] = end.z - EyePoint.z;
                primary.ray.tnear[i] = 0.0f;
                primary.ray.tfar[i] = 999.0f;
                primary.ray.time[i] = 0.0f;
                primary.ray.mask[i] = ~0u;
                primary.ray.id[i] = static_cast<unsigned>(i);
                primary.ray.flags[i] = 0;
                primary.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
                primary.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
                valid[i] = -1;
            }
            rtcIntersect16(valid, scene, &context, &primary);
            for (int i = 0; i < 16; ++i) {
                const bool hit = primary.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
                valid[i] = hit ? -1 : 0;
                if (!hit) continue;
                ++hits;
                const float t = primary.ray.tfar[i];
                const Vec3 at{primary.ray.org_x[i] + t * primary.ray.dir_x[i],
                              primary.ray.org_y[i] + t * primary.ray.dir_y[i],
                              primary.ray.org_z[i] + t * primary.ray.dir_z[i]};
                const Vec3 start = shadowRayStart(at);
                shadow.org_x[i] = start.x;
                shadow.org_y[i] = start.y;
                shadow.org_z[i] = start.z;
                shadow.dir_x[i] = LightDirection.x;
                shadow.dir_y[i] = LightDirection.y;
                shadow.dir_z[i] = LightDirection.z;
                shadow.tnear[i] = 0.0f;
                shadow.tfar[i] = 1e30f;
                shadow.time[i] = 0.0f;
                shadow.mask[i] = ~0u;
                shadow.id[i] = static_cast<unsigned>(i);
                shadow.flags[i] = 0;
            }
            context.flags = RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
            rtcOccluded16(valid, scene, &context, &shadow);
            context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
            for (int i = 0; i < 16; ++i)
                if (valid[i] && shadow.tfar[i] < 0.0f) ++shadowed;
        }
}

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argument(argc, argv, "--threads", workerCount());
    const int repeat = argument(argc, argv, "--repeat", 5);
    const PolygonList& mesh = demoScene().mesh;

    const std::string config = "threads=" + std::to_string(threads);
    RTCDevice device = rtcNewDevice(config.c_str());
    if (!device) {
        std::fprintf(stderr, "Embree: no device (%d)\n",
                     static_cast<int>(rtcGetDeviceError(nullptr)));
        return 1;
    }
    WorkerPool pool(threads);
    std::vector<double> build, trace, total;
    long hits = 0, shadowed = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = Clock::now();
        RTCScene scene = buildScene(device, mesh);
        const double built = millisecondsSince(start);
        std::atomic<long> allHits{0}, allShadowed{0};
        parallelFor(pool, TileRows, [&](int first, int last) {
            long h = 0, s = 0;
            traceTiles(scene, first, last, h, s);
            allHits += h;
            allShadowed += s;
        });
        const double all = millisecondsSince(start);
        rtcReleaseScene(scene);
        hits = allHits;
        shadowed = allShadowed;
        build.push_back(built);
        trace.push_back(all - built);
        total.push_back(all);
    }
    rtcReleaseDevice(device);
    std::printf(
        "embree threads %d triangles %zu primary rays %d hits %ld shadowed %ld packets 16 (4x4 "
        "tiles)\n",
        pool.size(), mesh.size(), PixelCount, hits, shadowed);
    std::printf("median of %d: build %.2f ms, trace %.2f ms, total %.2f ms\n", repeat,
                median(build), median(trace), median(total));
    return 0;
}
