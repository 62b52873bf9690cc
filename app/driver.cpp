#include "app/driver.h"

#include <algorithm>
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
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

template <class Buffer>
void release(Buffer& buffer) {
    Buffer().swap(buffer);
}

}  // namespace

const RenderRoute FastRoute{
    fastroute::traceRaysFast,
    applyAntialiasing,
    applyDepthOfField,
    applyBloom,
};

int runLandscape(const RenderRoute& route) {
    // The first line before the threads are started (some milliseconds on
    // many cores), and the heap is warmed while the inputs are read, which
    // needs neither.
    say("Loading the source image and bitmaps");
    WorkerPool pool;
    HeapWarming warming(pool);
    DepthBuffer depth(PixelCount);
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
    CubeLevels levels = buildCubeLevels(mesh);

    ColorBuffer color(3 * PixelCount);
    say("Tracing rays");
    route.traceRays(mesh, levels, *textures, color, depth, pool);
    // The picture-sized buffers of the effects take the mesh's place.
    release(levels);
    release(mesh);

    WorkImage work(3 * PixelCount);
    say("Applying antialiasing");
    route.applyAntialiasing(color, work, ClassicPicture, pool);
    // Each effect writes every float of its output, so the buffers swap
    // roles instead of copying the picture back.
    color.swap(work);

    say("Applying depth of field");
    route.applyDepthOfField(color, depth, work, ClassicPicture, pool);
    color.swap(work);

    say("Applying bloom");
    BlurImage blur = route.applyBloom(color, work, ClassicPicture, pool);

    say("Saving the final image");
    OutputImage output(3 * PixelCount);
    convertToOutputImage(color, output, ClassicPicture, pool);
    // The last parallel stage: the threads end while the picture is saved.
    pool.retire();
    release(work);
    release(blur);
    release(color);

    const bool saved = saveBitmap(output, ImageWidth, ImageHeight);
    release(output);
    release(depth);
    release(map);
    textures.reset();

    // A picture that was not written is not shown: the viewer would open a
    // stale file or none.
    if (saved) {
        openResult();
        say("It's done. Result saved in teos.bmp");
    }
    say("     Press enter to close this program");
    std::cin.get();
    return saved ? 0 : 1;
}
