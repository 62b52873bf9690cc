// The demo scene for the benchmarks, made once: scenegen writes it into a
// scratch folder of this run's own (SCENEGEN_BIN names the tool when it is not at
// tools/scenegen below the working directory), then it is read, its mesh and
// cube levels built and its picture traced, so that each stage's benchmark
// starts from the real input of that stage.
#pragma once

#include <filesystem>
#include <iostream>
#include <sstream>
#include <utility>

#include "common/common.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/trace.h"

// A folder removed with everything in it at the end of the run.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder(ScratchFolder&& other) noexcept : path(std::exchange(other.path, {})) {}
    ~ScratchFolder();
};

struct DemoScene {
    ScratchFolder folder;  // this run's own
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
