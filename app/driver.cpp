#include "app/driver.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/heap.h"
#include "app/memory.h"
#include "app/open_result.h"
#include "bitmap/bitmap.h"
#include "bitmap/png.h"
#include "bitmap/report.h"
#include "common/common.h"
#include "post/fast/antialias.h"
#include "post/fast/bloom.h"
#include "post/fast/depth_of_field.h"
#include "post/post.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/fast/any_scene.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

// What reading or writing a file had to say, as soon as it is done.
void tell(const FileReport& report) { printReport(report, std::cout, std::cerr); }

template <class Buffer>
void release(Buffer& buffer) {
    Buffer().swap(buffer);
}

}  // namespace

namespace {

// The classic scene takes the route built for it; every other scene the one
// for any size, view and map.
void traceOnAllCores(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                     ColorBuffer& color, DepthBuffer& depth, const Scene&,
                     const ProgressReport& report, WorkerPool& pool) {
    fastroute::traceRaysFast(mesh, levels, textures, color, depth, pool, report);
}

void traceMapOnAllCores(const FineHeightMap& map, const TextureSet& textures, ColorBuffer& color,
                        DepthBuffer& depth, const Scene& scene, const ProgressReport& report,
                        WorkerPool& pool) {
    fastroute::traceRaysAnyScene(map, textures, color, depth, scene, report, pool);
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
    traceMapOnAllCores,
    fastroute::applyAntialiasingFast,
    fastroute::applyDepthOfFieldFast,
    fastroute::applyBloomFast,
};

const RenderRoute LiteralRoute{
    traceLiterally,
    nullptr,
    [](const ColorBuffer& in, WorkImage& out, PictureSize size, WorkerPool&) {
        applyAntialiasing(in, out, size);
    },
    [](const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out, PictureSize size,
       WorkerPool&) { applyDepthOfField(in, depth, out, size); },
    [](ColorBuffer& color, WorkImage& work, PictureSize size, WorkerPool&) {
        return applyBloom(color, work, size);
    },
};

namespace {

// The literal route checks a scene of at most this size.
constexpr int LiteralMapSide = 1024, LiteralPictureSide = 4096;

bool literalTakes(const Scene& scene, const RenderRoute& route, int mapWidth, int mapHeight) {
    if (&route != &LiteralRoute) return true;
    if (mapWidth <= LiteralMapSide && mapHeight <= LiteralMapSide &&
        scene.width <= LiteralPictureSide && scene.height <= LiteralPictureSide)
        return true;
    std::cerr << "--literal renders maps of up to " << LiteralMapSide << " x " << LiteralMapSide
              << " samples and pictures of up to " << LiteralPictureSide << " a side; this scene's "
              << "map is " << mapWidth << " x " << mapHeight << " and its picture " << scene.width
              << " x " << scene.height << std::endl;
    return false;
}

}  // namespace

int runLandscape(const Scene& given, const RenderRoute& route) {
    // The first line before the threads are started (some milliseconds on
    // many cores), and the heap is warmed while the inputs are read, which
    // needs neither.
    say("Loading the source image and bitmaps");
    WorkerPool pool;
    HeapWarming warming(pool);
    Scene scene = given;
    const PictureSize picture = pictureSize(scene);
    const auto pixels = static_cast<std::size_t>(pixelCount(scene));

    // A fine height map where the folder has one, else the classic one.
    std::error_code ignored;
    scene.fine = std::filesystem::exists(scene.fineHeightMap, ignored);
    std::optional<HeightMap> loaded;
    std::optional<FineHeightMap> fine;
    FineTextureDecoding surfaces;
    if (scene.fine) {
        if (std::filesystem::exists(scene.classicHeightMap, ignored))
            std::cerr << "Using " << scene.fineHeightMap << "; " << scene.classicHeightMap
                      << " is left unread" << std::endl;
        // The surface images decode on threads of their own while this one
        // decodes the heights; what each file says is told in the fixed order.
        surfaces = startFineTextureSet(scene);
        FileReport report;
        std::optional<GreyImage> grey = loadGreyPng(scene.fineHeightMap, report);
        // The heap is warm by now; the pool's threads convert what was read.
        warming.finish();
        tell(report);
        if (!grey) return endWithoutPicture(scene);
        fine =
            fineHeightMapOf(std::move(grey->samples), grey->width, grey->height, grey->bits, pool);
        scene.mapWidth = grey->width;
        scene.mapHeight = grey->height;
    } else {
        FileReport report;
        loaded = loadHeightMap(scene.classicHeightMap, scene.fineHeightMap, report);
        tell(report);
        if (!loaded) return endWithoutPicture(scene);
    }
    if (!literalTakes(scene, route, scene.mapWidth, scene.mapHeight)) return 1;
    FileReport texturesReport;
    std::optional<TextureSet> textures = scene.fine
                                             ? finishFineTextureSet(surfaces, texturesReport, pool)
                                             : loadTextureSet(scene, texturesReport);
    tell(texturesReport);
    if (!textures) return endWithoutPicture(scene);
    scene.textureWidth = textures->width;
    scene.textureHeight = textures->height;
    // A scene too large for the memory the run may use is refused before any
    // of its buffers are made.
    const bool fromMap = route.traceMap != nullptr && !isClassic(scene);
    const std::string refusal = memoryRefusal(
        scene, meshPolygonCount(scene.mapWidth, scene.mapHeight), !fromMap, usableMemory());
    if (!refusal.empty()) {
        std::cerr << refusal << std::endl;
        return 1;
    }
    DepthBuffer depth(pixels);

    say("Blurring the source image");
    if (fine)
        blurFineHeightMap(*fine, pool);
    else
        blurHeightMap(*loaded);

    say("Scaling down the source image by 1");
    HeightMap map;
    if (loaded) {
        map = scaleDownHeightMap(std::move(*loaded));
        loaded.reset();
    }

    say("Creating polygons");
    warming.finish();
    ColorBuffer color;
    if (fromMap) {
        // The map is the mesh: its polygons are made as the rays reach them.
        const FineHeightMap grid = fine ? std::move(*fine) : fineMapOfClassic(map);
        fine.reset();
        const std::size_t polygons = meshPolygonCount(grid.width, grid.height);
        say(polygonCountLine(polygons));
        const std::vector<std::size_t> cubes = cubeLevelSizes(polygons);
        for (std::size_t k = 0; k < cubes.size(); ++k)
            say(cubeLevelLine(static_cast<int>(k) + 1, cubes[k]));
        ColorBuffer(3 * pixels).swap(color);
        say("Tracing rays");
        route.traceMap(grid, *textures, color, depth, scene, printTenths, pool);
    } else {
        PolygonList mesh = fine ? buildFineMesh(*fine, pool) : buildTerrainMesh(map, pool);
        fine.reset();
        say(polygonCountLine(mesh.size()));
        CubeLevels levels = buildCubeLevels(mesh);
        for (std::size_t k = 0; k < levels.size(); ++k)
            say(cubeLevelLine(static_cast<int>(k) + 1, levels[k].size()));
        ColorBuffer(3 * pixels).swap(color);
        say("Tracing rays");
        route.traceRays(mesh, levels, *textures, color, depth, scene, printTenths, pool);
        // The picture-sized buffers of the effects take the mesh's place.
    }

    WorkImage work(3 * pixels);
    say("Applying antialiasing");
    route.applyAntialiasing(color, work, picture, pool);
    // Each effect writes every float of its output, so the buffers swap
    // roles instead of copying the picture back.
    color.swap(work);

    say("Applying depth of field");
    route.applyDepthOfField(color, depth, work, picture, pool);
    color.swap(work);

    say("Applying bloom");
    BlurImage blur = route.applyBloom(color, work, picture, pool);

    say("Saving the final image");
    OutputImage output(3 * pixels);
    convertToOutputImage(color, output, picture, pool);
    // The last parallel stage: the threads end while the picture is saved.
    pool.retire();
    release(work);
    release(blur);
    release(color);

    FileReport saveReport;
    const bool saved = savePicture(scene.output, output, scene.width, scene.height, saveReport);
    tell(saveReport);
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
