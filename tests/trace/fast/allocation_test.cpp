// The tracing stage allocates a fixed amount of bookkeeping, never per pixel.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "tests/support/count_allocations.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

// Builds the mesh, cube levels, textures and buffers first, then counts the allocations of the
// tracing call alone, with one worker and with four.
TEST(TraceAllocations, NoneInThePixelLoops) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    HeightMap map(MapWidth * MapHeight);
    // The fixed seed gives the same noisy terrain on each run with a given standard library.
    for (auto& b : map) b = static_cast<std::uint8_t>(byte(rng));
    blurHeightMap(map);
    testing::internal::CaptureStdout();
    PolygonList mesh = buildTerrainMesh(map);
    const CubeLevels levels = buildCubeLevels(mesh);
    TextureSet textures;
    // Colour and normal images hold three bytes a texel, the mask and parallax images below one.
    for (auto* image :
         {&textures.rockColor, &textures.snowColor, &textures.rockNormal, &textures.snowNormal})
        image->assign(3 * TextureSize * TextureSize, 128);
    for (auto* image : {&textures.mixMask, &textures.rockParallax, &textures.snowParallax})
        image->assign(TextureSize * TextureSize, 128);
    ColorBuffer color(3 * PixelCount);
    DepthBuffer depth(PixelCount);
    for (int workers : {1, 4}) {
        // Tracing may rotate polygons, so each round starts from a fresh copy; it and the pool are
        // made before the counting starts.
        PolygonList copy = mesh;
        WorkerPool pool(workers);
        const long count = allocationsDuring(
            [&] { fastroute::traceRaysFast(copy, levels, textures, color, depth, pool); });
        RecordProperty("allocations_with_" + std::to_string(workers) + "_workers", count);
        // A few per polygon that may rotate and per worker: far below one a row.
        EXPECT_LT(count, ImageHeight) << workers << " workers";
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
