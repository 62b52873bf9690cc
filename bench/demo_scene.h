// The demo scene for the benchmarks, made once: scenegen writes it into a
// scratch folder (SCENEGEN_BIN names the tool when it is not at
// tools/scenegen below the working directory), then it is read, its mesh and
// cube levels built and its picture traced, so that each stage's benchmark
// starts from the real input of that stage.
#pragma once

#include <filesystem>
#include <iostream>
#include <sstream>

#include "common/common.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/trace.h"

struct DemoScene {
    std::filesystem::path dir;
    HeightMap map;  // blurred
    TextureSet textures;
    PolygonList mesh;
    CubeLevels levels;
    ColorBuffer color;  // as traced
    DepthBuffer depth;
};

const DemoScene& demoScene();

// The stages print their lines; the benchmarks keep the console to themselves.
struct QuietConsole {
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    ~QuietConsole() { std::cout.rdbuf(saved); }
    QuietConsole() = default;
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};
