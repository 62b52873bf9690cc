/*
 * Builds the height maps and meshes that the route tests trace. A scene seed picks a relief, the
 * relief and the generator give a map, and meshOf turns it into polygons; the other builders start
 * from a fixed or generated map, or alter a finished mesh. The caller's generator is shared and
 * advanced, so the order of draws decides everything made from it later.
 */
#include "tests/trace/fast/route_scenes.h"

#include <gtest/gtest.h>

#include "common/parallel.h"
#include "tools/scenes/scenes.h"
#include "trace/fast/scene.h"

HeightMap randomHeightMap(Relief relief, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    HeightMap map(MapWidth * MapHeight);
    // Drawn for every relief, even those that ignore it, so Flat also advances rng by this draw.
    const int level = byte(rng);
    for (int y = 0; y < MapHeight; ++y) {
        for (int x = 0; x < MapWidth; ++x) {
            int v = 0;
            switch (relief) {
                case Relief::Noise:
                    v = byte(rng);
                    break;
                case Relief::Smooth:
                    v = (x * 3 + y * 5 + level) % 256;
                    break;
                case Relief::Flat:
                    v = 255;
                    break;
                case Relief::OneHeight:
                    v = level;
                    break;
                case Relief::Peaks:
                    v = byte(rng) < 3 ? 0 : 255;
                    break;
                case Relief::Terraces:
                    v = ((x / 16 + y / 8) % 4) * 85;
                    break;
            }
            map[MapWidth * y + x] = static_cast<std::uint8_t>(v);
        }
    }
    return map;
}

HeightMap routeSceneMap(int seed, std::mt19937& rng) {
    // There are six kinds, so a seed's parity fixes its kind's blur: Smooth, OneHeight and
    // Terraces always get it (seed 7 gives Smooth), Noise, Flat and Peaks never.
    const Relief relief = Reliefs[seed % std::size(Reliefs)];
    HeightMap map = randomHeightMap(relief, rng);
    // Every other scene goes through the blur, as the program's maps do; the
    // rest keep their raw single-cell steps.
    if (seed % 2 == 1) blurHeightMap(map);
    return map;
}

PolygonList routeSceneMesh(int seed, std::mt19937& rng) { return meshOf(routeSceneMap(seed, rng)); }

HeightMap generatedHeightMap(std::uint64_t seed) {
    const Picture picture = makeHeightMap(seed);  // row 0 on top, the file's last row
    HeightMap map(MapWidth * MapHeight);
    // Flips the rows, so y = 0 reads picture row MapHeight - 1, and takes the first of each
    // pixel's three channels.
    for (int y = 0; y < MapHeight; ++y)
        for (int x = 0; x < MapWidth; ++x)
            map[MapWidth * y + x] = picture.rgb[3 * (MapWidth * (MapHeight - 1 - y) + x)];
    blurHeightMap(map);
    return map;
}

HeightMap apronAlongTheLight() {
    HeightMap map(MapWidth * MapHeight, 255);
    // Column 0 of rows 117 and 116; without a blur these stay single-cell steps.
    map[MapWidth * (127 - 10)] = 104;
    map[MapWidth * (127 - 11)] = 88;
    return map;
}

PolygonList withFarPolygon(PolygonList mesh) {
    // Replaces a polygon rather than appending, so the count stays the same and the mesh must hold
    // more than 5000.
    mesh[5000] = Polygon(3000, 18, 10, 3000, 20, 11, 2950, 8, 10, 1, 0, 1, 1, 0, 0);
    return mesh;
}

PolygonList meshOf(const HeightMap& map) {
    // GoogleTest allows one stdout capture at a time, so callers must not already be capturing.
    testing::internal::CaptureStdout();
    PolygonList mesh = buildTerrainMesh(map);
    testing::internal::GetCapturedStdout();
    return mesh;
}

PolygonList settled(PolygonList mesh) {
    WorkerPool pool(2);
    const CubeLevels levels{};
    // The returned scene is dropped; only the changes made to this copy of the mesh are kept.
    fastroute::prepareSettledScene(mesh, levels, pool);
    return mesh;
}
