#include "app/driver.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/heap.h"
#include "app/open_result.h"
#include "bitmap/bitmap.h"
#include "common/common.h"
#include "post/post.h"
#include "post/reference.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/fast/any_scene.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

template <class Buffer>
void release(Buffer& buffer) {
    Buffer().swap(buffer);
}

}  // namespace

namespace {

// The classic scene takes the route built for it; every other scene the one
// for any size, view and mesh.
void traceOnAllCores(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                     ColorBuffer& color, DepthBuffer& depth, const Scene& scene,
                     const ProgressReport& report, WorkerPool& pool) {
    if (isClassic(scene))
        fastroute::traceRaysFast(mesh, levels, textures, color, depth, pool, report);
    else
        fastroute::traceRaysAnyScene(mesh, levels, textures, color, depth, scene, report, pool);
}

void traceLiterally(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                    ColorBuffer& color, DepthBuffer& depth, const Scene& scene,
                    const ProgressReport& report, WorkerPool&) {
    traceRaysLiteral(mesh, levels, textures, color, depth, scene, report);
}

void printTenths(int tenths) { say(progressLine(tenths)); }

}  // namespace

const RenderRoute FastRoute{
    traceOnAllCores,
    applyAntialiasing,
    applyDepthOfField,
    applyBloom,
};

const RenderRoute LiteralRoute{
    traceLiterally,
    [](const ColorBuffer& in, WorkImage& out, WorkerPool&) { reference::antialiasing(in, out); },
    [](const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out, WorkerPool&) {
        reference::depthOfField(in, depth, out);
    },
    [](ColorBuffer& color, WorkImage& work, WorkerPool&) { return reference::bloom(color, work); },
};

int runLandscape(const Scene& scene, const RenderRoute& route) {
    // The first line before the threads are started (some milliseconds on
    // many cores), and the heap is warmed while the inputs are read, which
    // needs neither.
    say("Loading the source image and bitmaps");
    WorkerPool pool;
    HeapWarming warming(pool);
    const auto pixels = static_cast<std::size_t>(pixelCount(scene));
    DepthBuffer depth(pixels);
    std::optional<HeightMap> loaded = loadHeightMap();
    if (!loaded) return endWithoutPicture();
    std::optional<TextureSet> textures = loadTextureSet();
    if (!textures) return endWithoutPicture();

    say("Blurring the source image");
    blurHeightMap(*loaded);

    say("Scaling down the source image by 1");
    HeightMap map = scaleDownHeightMap(std::move(*loaded));
    loaded.reset();

    say("Creating polygons");
    warming.finish();
    PolygonList mesh = buildTerrainMesh(map, pool);
    say(polygonCountLine(mesh.size()));
    CubeLevels levels = buildCubeLevels(mesh);
    for (std::size_t k = 0; k < levels.size(); ++k)
        say(cubeLevelLine(static_cast<int>(k) + 1, levels[k].size()));

    ColorBuffer color(3 * pixels);
    say("Tracing rays");
    route.traceRays(mesh, levels, *textures, color, depth, scene, printTenths, pool);
    // The picture-sized buffers of the effects take the mesh's place.
    release(levels);
    release(mesh);

    WorkImage work(3 * pixels);
    say("Applying antialiasing");
    route.applyAntialiasing(color, work, pool);
    // Each effect writes every float of its output, so the buffers swap
    // roles instead of copying the picture back.
    color.swap(work);

    say("Applying depth of field");
    route.applyDepthOfField(color, depth, work, pool);
    color.swap(work);

    say("Applying bloom");
    BlurImage blur = route.applyBloom(color, work, pool);

    say("Saving the final image");
    OutputImage output(3 * pixels);
    convertToOutputImage(color, output, pool);
    // The last parallel stage: the threads end while the picture is saved.
    pool.retire();
    release(work);
    release(blur);
    release(color);

    const bool saved = savePicture(scene.output, output, scene.width, scene.height);
    release(output);
    release(depth);
    release(map);
    textures.reset();

    // A picture that was not written is not shown: the viewer would open a
    // stale file or none.
    if (saved) {
        openResult(scene.output);
        say("It's done. Result saved in " + scene.output);
    }
    say("     Press enter to close this program");
    std::cin.get();
    return saved ? 0 : 1;
}
