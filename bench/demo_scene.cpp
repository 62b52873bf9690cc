/*
 * Prepares the benchmarks' shared input on the first call of demoScene and returns the same object
 * afterwards. An external generator fills a new scratch folder, the files are loaded from there,
 * and the stages then run in order: blur, mesh, cube levels, trace. A step found to have failed
 * ends the whole process through giveUp, so callers get a complete scene or none.
 */
#include "bench/demo_scene.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "common/parallel.h"
#include "common/scene.h"
#include "trace/fast/fast_trace.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

// Ends the run; exit skips the destructors, so the folder goes here.
[[noreturn]] void giveUp(const std::string& why, const fs::path& folder = {}) {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
    std::cerr << "cannot make the demo scene: " << why << '\n';
    std::exit(1);
}

// A new folder under the temporary directory, so that runs at the same time
// never share one.
fs::path makeOwnFolder() {
    std::random_device entropy;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / ("landscape-bench-" + std::to_string(entropy()));
        std::error_code error;
        // An existing directory makes this return false, so another run's folder is never taken
        // over; the next random number is tried instead.
        if (fs::create_directory(dir, error)) return dir;
    }
    giveUp("no folder of its own under " + base.string());
}

// Runs the generator with its arguments as they are, without a shell;
// whether it ended with status 0.
bool runGenerator(const std::string& tool, const fs::path& dir) {
    const std::string out = dir.string();
#if defined(_WIN32)
    // With _P_WAIT the call returns the tool's exit status, or -1 when it cannot be started, so
    // one comparison covers both failures.
    return _spawnl(_P_WAIT, tool.c_str(), tool.c_str(), "--out", out.c_str(), "--seed", "1",
                   nullptr) == 0;
#else
    std::vector<std::string> args{tool, "--out", out, "--seed", "1"};
    // These pointers lead into the strings of args, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    // A generator ended by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

}  // namespace

// A folder that was moved from has an empty path and removes nothing; only the last holder
// deletes.
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

const DemoScene& demoScene() {
    static const DemoScene scene = [] {
        DemoScene s;
        s.folder.path = makeOwnFolder();
        s.dir = s.folder.path;
        const char* tool = std::getenv("SCENEGEN_BIN");
        if (!runGenerator(tool ? tool : "tools/scenegen", s.dir))
            giveUp("scenegen failed (set SCENEGEN_BIN)", s.dir);
        const fs::path previous = fs::current_path();
        // Switched only after the generator has run, because the tool's default path is relative
        // to the old directory.
        fs::current_path(s.dir);
        QuietConsole quiet;
        FileReport report;
        std::optional<HeightMap> map = loadHeightMap(Scene{}.classicHeightMap, {}, report);
        std::optional<TextureSet> textures;
        if (map) textures = loadTextureSet(Scene{}, report);
        // Put back before the result is checked, so that giveUp does not try to remove the current
        // directory.
        fs::current_path(previous);
        if (!textures)
            giveUp("the generated files do not load: " + report.failure.value_or(Failure{}).line,
                   s.dir);
        s.map = std::move(*map);
        s.textures = std::move(*textures);
        blurHeightMap(s.map);
        s.mesh = buildTerrainMesh(s.map);
        s.levels = buildCubeLevels(s.mesh);
        s.color.resize(3 * PixelCount);
        s.depth.resize(PixelCount);
        // The tracer works on a copy, so s.mesh stays as it was built.
        PolygonList mesh = s.mesh;
        WorkerPool pool;
        fastroute::traceRaysFast(mesh, s.levels, s.textures, s.color, s.depth, pool);
        return s;
    }();
    return scene;
}
