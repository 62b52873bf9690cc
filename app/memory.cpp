#include "app/memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "spatial/box_tree.h"
#include "spatial/pyramid.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"

namespace {

constexpr std::uint64_t Unknown = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t AlwaysFits = std::uint64_t{256} << 20;

// Bytes a pixel holds at the effects' peak (colour, work, blur and depth
// pictures, the depth of field's four row sums) and during the tracing
// (colour, depth, the replay's marks).
constexpr std::uint64_t EffectsPixelBytes = 3 * 12 + 4 + 16 + 3;
constexpr std::uint64_t TracingPixelBytes = 12 + 4 + 1;
// A polygon, its share of the cube levels (a third of a cube each), of the
// box tree (room for a node every two) and its settled order.
constexpr std::uint64_t PolygonBytes = sizeof(Polygon) + sizeof(Cube) / 3 + sizeof(BoxNode) / 2 + 3;

#if defined(__linux__)
// A "Name: value kB" line of /proc/meminfo, in bytes.
std::uint64_t memInfo(const char* name) {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == name) return kib * 1024;
    }
    return Unknown;
}

std::uint64_t numberIn(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (!(in >> value)) return Unknown;  // missing, or "max"
    return value;
}

// The memory left to the control group (version 2) this process is in.
std::uint64_t cgroupLeft() {
    std::ifstream self("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    std::uint64_t least = Unknown;
    // The group and those above it each set their own limit.
    for (;;) {
        std::string dir = "/sys/fs/cgroup";
        if (path != "/") dir += path;
        const std::uint64_t max = numberIn(dir + "/memory.max");
        const std::uint64_t used = numberIn(dir + "/memory.current");
        if (max != Unknown && used != Unknown) least = std::min(least, max > used ? max - used : 0);
        if (path.empty() || path == "/") break;
        const std::size_t cut = path.find_last_of('/');
        if (cut == std::string::npos || cut == 0)
            path = "/";
        else
            path.resize(cut);
    }
    return least;
}

// The address space left under RLIMIT_AS.
std::uint64_t addressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Unknown;
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t used = 0;
    std::string rest;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> used;
            used *= 1024;
            break;
        }
        std::getline(status, rest);
    }
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}
#endif

std::string gib(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1u << 30));
    return text;
}

}  // namespace

std::uint64_t sceneBytes(const Scene& scene, std::size_t polygons, bool meshMade) {
    const auto pixels = static_cast<std::uint64_t>(scene.width) * scene.height;
    const auto texels = static_cast<std::uint64_t>(scene.textureWidth) * scene.textureHeight;
    const auto samples = static_cast<std::uint64_t>(scene.mapWidth) * scene.mapHeight;
    // Seven surface images (four of three bytes, three of one) and the map.
    const std::uint64_t inputs = 15 * texels + 6 * samples;
    // Without a mesh: the map's pyramid, and each pixel's nearest polygon.
    const std::uint64_t structure =
        meshMade ? polygons * PolygonBytes
                 : heightPyramidBytes(scene.mapWidth, scene.mapHeight) + 4 * pixels;
    const std::uint64_t tracing = structure + pixels * TracingPixelBytes;
    return inputs + std::max(tracing, pixels * EffectsPixelBytes);
}

std::uint64_t usableMemory() {
#if defined(__linux__)
    return std::min({memInfo("MemAvailable:"), cgroupLeft(), addressSpaceLeft()});
#else
    return Unknown;
#endif
}

std::string memoryRefusal(const Scene& scene, std::size_t polygons, bool meshMade,
                          std::uint64_t usable) {
    const std::uint64_t need = sceneBytes(scene, polygons, meshMade);
    // A small scene is never refused: the measures of what is left are rough
    // (under an emulator the address space counts the emulator's own), and a
    // scene of this size runs wherever the program starts.
    if (need <= usable || need <= AlwaysFits) return {};
    std::ostringstream line;
    line << "This scene needs about " << gib(need) << " (a map of " << scene.mapWidth << " x "
         << scene.mapHeight << " samples, " << polygons << " polygons, a picture of " << scene.width
         << " x " << scene.height << "), but this run may use only " << gib(usable)
         << ": make the map or the picture smaller";
    return line.str();
}
