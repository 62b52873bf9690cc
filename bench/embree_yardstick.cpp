// A production ray tracer on our work, as a yardstick: Embree builds its BVH
// (medium quality) over our mesh's triangles and traces our primary rays
// (nearest hit, from the camera's eye through each pixel's primaryEnd) and
// one shadow ray per hit (any hit, from 0.01 above the hit towards the sun).
// Rays go in 16-ray packets over 4 x 4 pixel tiles. Embree does not give our
// bits; it shows what the hardware does with this many rays and triangles.
//
// It reads the scene of the working directory as the renderer does
// (malli.png, else malli.bmp, blurred) and takes the renderer's --size,
// --eye, --look-at, --fov and --sun; its triangles are the renderer's mesh,
// as shared vertices and vertex indices (bench/indexed_mesh.h).
//
// usage: landscape_embree [--threads N] [--repeat N] [renderer options]
//   N threads for the build (Embree's own) and the tracing (our pool, rows
//   of tiles claimed one after another); default all cores. The device is
//   made once; the scene is built and traced N times (default 5). Prints the
//   median device, build, trace and total milliseconds, the total being the
//   three together (all a fresh process spends from the mesh's input on).
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench/indexed_mesh.h"
#include "bench/scene_map.h"
#include "common/parallel.h"
#include "terrain/terrain.h"
#include "trace/camera.h"
#include "trace/rays.h"

namespace {

constexpr int Tile = 4;  // 4 x 4 pixels per 16-ray packet
constexpr float Far = std::numeric_limits<float>::infinity();

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int tilesOver(int pixels) { return (pixels + Tile - 1) / Tile; }

RTCScene buildScene(RTCDevice device, const FineHeightMap& map, WorkerPool& pool) {
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_MEDIUM);
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                3 * sizeof(float), indexedVertexCount(map.width, map.height)));
    auto* indices = static_cast<std::uint32_t*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(std::uint32_t),
        meshPolygonCount(map.width, map.height)));
    fillIndexedMesh(map, vertices, indices, pool);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    return scene;
}

struct View {
    Camera camera;
    Vec3 sun;
};

// Primary and shadow packets of the tile rows [first, last); counts hits and
// shadowed hits so that nothing is optimised away. Lanes of a tile past the
// picture's edge stay idle.
void traceTiles(RTCScene scene, const View& view, int first, int last, long& hits, long& shadowed) {
    const Camera& camera = view.camera;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    alignas(64) RTCRayHit16 primary;
    alignas(64) RTCRay16 shadow;
    alignas(64) int valid[16];
    for (int ty = first; ty < last; ++ty)
        for (int tx = 0; tx < tilesOver(camera.width); ++tx) {
            for (int i = 0; i < 16; ++i) {
                const int c = Tile * tx + i % Tile, r = Tile * ty + i / Tile;
                valid[i] = c < camera.width && r < camera.height ? -1 : 0;
                primary.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
                if (!valid[i]) continue;
                const Vec3 end = primaryEnd(camera, c, r);
                primary.ray.org_x[i] = camera.eye.x;
                primary.ray.org_y[i] = camera.eye.y;
                primary.ray.org_z[i] = camera.eye.z;
                primary.ray.dir_x[i] = end.x - camera.eye.x;
                primary.ray.dir_y[i] = end.y - camera.eye.y;
                primary.ray.dir_z[i] = end.z - camera.eye.z;
                primary.ray.tnear[i] = 0.0f;
                primary.ray.tfar[i] = Far;
                primary.ray.time[i] = 0.0f;
                primary.ray.mask[i] = ~0u;
                primary.ray.id[i] = static_cast<unsigned>(i);
                primary.ray.flags[i] = 0;
                primary.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
            }
            context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
            rtcIntersect16(valid, scene, &context, &primary);
            for (int i = 0; i < 16; ++i) {
                const bool hit = valid[i] && primary.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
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
                shadow.dir_x[i] = view.sun.x;
                shadow.dir_y[i] = view.sun.y;
                shadow.dir_z[i] = view.sun.z;
                shadow.tnear[i] = 0.0f;
                shadow.tfar[i] = Far;
                shadow.time[i] = 0.0f;
                shadow.mask[i] = ~0u;
                shadow.id[i] = static_cast<unsigned>(i);
                shadow.flags[i] = 0;
            }
            context.flags = RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
            rtcOccluded16(valid, scene, &context, &shadow);
            for (int i = 0; i < 16; ++i)
                if (valid[i] && shadow.tfar[i] < 0.0f) ++shadowed;
        }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The yardstick's own options; the others are the renderer's.
struct Options {
    int threads = workerCount();
    int repeat = 5;
    std::vector<const char*> rendererArgs;
};

std::optional<Options> optionsOf(int argc, char** argv) {
    Options options;
    options.rendererArgs.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const bool threads = std::strcmp(argv[i], "--threads") == 0;
        if (!threads && std::strcmp(argv[i], "--repeat") != 0) {
            options.rendererArgs.push_back(argv[i]);
            continue;
        }
        const int n = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if (n < 1) return std::nullopt;
        (threads ? options.threads : options.repeat) = n;
        ++i;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOf(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: landscape_embree [--threads N] [--repeat N] [--size WxH] "
                     "[--eye X Y Z] [--look-at X Y Z] [--fov DEG] [--sun X Y Z]\n");
        return 2;
    }
    const SettingsResult settings = settingsFor(static_cast<int>(options->rendererArgs.size()),
                                                options->rendererArgs.data(), std::nullopt);
    if (settings.outcome != SettingsOutcome::Render || !settings.warnings.empty()) {
        std::fprintf(stderr, "landscape_embree: %s\n",
                     settings.error.empty() ? "options not understood" : settings.error.c_str());
        for (const std::string& warning : settings.warnings)
            std::fprintf(stderr, "%s\n", warning.c_str());
        return 2;
    }
    const Scene& scene = settings.scene;
    const View view{cameraFor(scene), scene.sun};

    WorkerPool pool(options->threads);
    const std::optional<FineHeightMap> map = blurredSceneMap(scene, pool);
    if (!map) return 1;

    const auto deviceStart = Clock::now();
    const std::string config = "threads=" + std::to_string(options->threads);
    RTCDevice device = rtcNewDevice(config.c_str());
    if (!device) {
        std::fprintf(stderr, "Embree: no device (%d)\n",
                     static_cast<int>(rtcGetDeviceError(nullptr)));
        return 1;
    }
    const double deviceTime = millisecondsSince(deviceStart);

    const int tileRows = tilesOver(scene.height);
    std::vector<double> build, trace, total;
    long hits = 0, shadowed = 0;
    for (int run = 0; run < options->repeat; ++run) {
        const auto start = Clock::now();
        RTCScene built = buildScene(device, *map, pool);
        const double buildTime = millisecondsSince(start);
        std::atomic<long> allHits{0}, allShadowed{0};
        parallelForSlots(pool, tileRows, tileRows, [&](int, int first, int last) {
            long h = 0, s = 0;
            traceTiles(built, view, first, last, h, s);
            allHits += h;
            allShadowed += s;
        });
        const double all = millisecondsSince(start);
        rtcReleaseScene(built);
        hits = allHits;
        shadowed = allShadowed;
        build.push_back(buildTime);
        trace.push_back(all - buildTime);
        total.push_back(deviceTime + all);
    }
    rtcReleaseDevice(device);
    std::printf(
        "embree threads %d triangles %zu vertices %zu primary rays %d hits %ld shadowed %ld "
        "packets 16 (4x4 tiles)\n",
        pool.size(), meshPolygonCount(map->width, map->height),
        indexedVertexCount(map->width, map->height), pixelCount(scene), hits, shadowed);
    std::printf("median of %d: device %.2f ms, build %.2f ms, trace %.2f ms, total %.2f ms\n",
                options->repeat, deviceTime, median(build), median(trace), median(total));
    return 0;
}
