#include "bench/demo_scene.h"

#include <cstdlib>
#include <string>

#include "bitmap/bitmap.h"

const DemoScene& demoScene() {
    static const DemoScene scene = [] {
        namespace fs = std::filesystem;
        DemoScene s;
        s.dir = fs::temp_directory_path() / "landscape-bench-scene";
        const char* tool = std::getenv("SCENEGEN_BIN");
        const std::string command = std::string(tool ? tool : "tools/scenegen") + " --out '" +
                                    s.dir.string() + "' --seed 1 > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::cerr << "cannot make the demo scene (set SCENEGEN_BIN)\n";
            std::exit(1);
        }
        const fs::path previous = fs::current_path();
        fs::current_path(s.dir);
        QuietConsole quiet;
        s.map = *loadHeightMap();
        s.textures = *loadTextureSet();
        blurHeightMap(s.map);
        s.mesh = buildTerrainMesh(s.map);
        s.levels = buildCubeLevels(s.mesh);
        s.color.resize(3 * PixelCount);
        s.depth.resize(PixelCount);
        PolygonList mesh = s.mesh;
        traceRays(mesh, s.levels, s.textures, s.color, s.depth);
        fs::current_path(previous);
        return s;
    }();
    return scene;
}
