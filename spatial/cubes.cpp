#include "spatial/spatial.h"

namespace {

// The smallest box around four members: polygons (level 1) or cubes of the
// level below, both carrying the six bound fields.
template <class Box>
Cube enclose(const Box& a, const Box& b, const Box& c, const Box& d) {
    Cube cube;
    cube.minX = minOf(minOf(minOf(a.minX, b.minX), c.minX), d.minX);
    cube.maxX = maxOf(maxOf(maxOf(a.maxX, b.maxX), c.maxX), d.maxX);
    cube.minY = minOf(minOf(minOf(a.minY, b.minY), c.minY), d.minY);
    cube.maxY = maxOf(maxOf(maxOf(a.maxY, b.maxY), c.maxY), d.maxY);
    cube.minZ = minOf(minOf(minOf(a.minZ, b.minZ), c.minZ), d.minZ);
    cube.maxZ = maxOf(maxOf(maxOf(a.maxZ, b.maxZ), c.maxZ), d.maxZ);
    cube.alwaysHit = false;
    return cube;
}

// Stands for the members left over at the end; its bounds are never read.
Cube catchAll() {
    Cube cube;
    cube.alwaysHit = true;
    return cube;
}

}  // namespace

int cubeLevelCount(std::size_t polygons) {
    // The top level holds floor(N / 4^L) + 1 cubes.
    int levels = 5;
    while ((polygons >> (2 * levels)) + 1 >= 64) ++levels;
    return levels;
}

std::vector<std::size_t> cubeLevelSizes(std::size_t polygons) {
    // Full groups of four members, the catch-all of the level below left out,
    // and a catch-all of its own.
    std::vector<std::size_t> sizes;
    std::size_t below = polygons + 1;
    for (int k = 0; k < cubeLevelCount(polygons); ++k) {
        below = (below - 1) / 4 + 1;
        sizes.push_back(below);
    }
    return sizes;
}

CubeLevels buildCubeLevels(const PolygonList& polygons) {
    const int count = cubeLevelCount(polygons.size());
    CubeLevels levels(static_cast<std::size_t>(count));
    // Each level at its final size up front: no level is copied as it grows.
    for (int k = 0; k < count; ++k) levels[k].reserve((polygons.size() >> (2 * k + 2)) + 1);

    // Groups of four polygons; the last partial group goes to the catch-all.
    const auto n = static_cast<long long>(polygons.size());
    std::vector<Cube>& first = levels[0];
    if (n >= 4)
        for (long long i = 0; i < n - 3; i += 4)
            first.push_back(enclose(polygons.at(i), polygons.at(i + 1), polygons.at(i + 2),
                                    polygons.at(i + 3)));
    first.push_back(catchAll());

    // Groups of four cubes below; the bound n - 4 keeps the catch-all of the
    // level below (index n - 1) out of every group.
    for (int k = 1; k < count; ++k) {
        const std::vector<Cube>& below = levels[k - 1];
        std::vector<Cube>& level = levels[k];
        const auto size = static_cast<long long>(below.size());
        if (size >= 5)
            for (long long i = 0; i < size - 4; i += 4)
                level.push_back(
                    enclose(below.at(i), below.at(i + 1), below.at(i + 2), below.at(i + 3)));
        level.push_back(catchAll());
    }
    return levels;
}

std::string cubeLevelLine(int level, std::size_t cubes) {
    return "     Created " + std::to_string(cubes) + " level " + std::to_string(level) + " cubes";
}
