// Kept apart from the rest of the program: the Windows headers declare names
// (such as Polygon) that clash with ours.
#include "app/console.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "common/parallel.h"

namespace {

const char* const HelpText =
    R"(landscape renders the scene in the working directory and takes no other
arguments (any others are ignored).

It reads the height map malli.bmp (192 x 128 pixels, 24 or 32 bits; the blue
byte is the height, dark is high) and the seven 256 x 256 surface images
img/rock.bmp, img/snow.bmp, img/rock_normal.bmp, img/snow_normal.bmp,
img/mix_mask.bmp, img/rock_parallax.bmp and img/snow_parallax.bmp. It writes
the 600 x 400 picture teos.bmp, hands it to the desktop's viewer and waits
for Enter. A missing or unreadable input ends the run with exit status 1.

Scenes come from the generator: `scenegen --out DIR --seed N` writes one into
DIR (see scenegen --help); then run landscape in DIR.

LANDSCAPE_THREADS=N (a whole number from 1 to 256) sets the number of worker
threads; by default every core it may run on works. The picture is the same.

  --help     prints this text
  --version  prints the version
)";

// Whether the console window belongs to this program alone, as it does when
// Windows opened one for a program started from the desktop.
bool consoleIsOurs() {
#if defined(_WIN32)
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
#else
    return false;
#endif
}

}  // namespace

bool answerHelpOrVersion(int argc, const char* const* argv) {
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << "usage: landscape\n\n" << HelpText << std::flush;
            return true;
        }
        version = version || arg == "--version";
    }
    if (version) std::cout << "landscape " << LANDSCAPE_VERSION << std::endl;
    return version;
}

void warnAboutThreadSetting() {
    const char* text = std::getenv("LANDSCAPE_THREADS");
    if (!text || !*text || isWorkerCount(text)) return;
    std::cerr << "Warning: LANDSCAPE_THREADS=" << text
              << " is not a whole number from 1 to 256; every core works ("
              << workerCountFor(nullptr) << ")" << std::endl;
}

int endWithoutPicture() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (!fs::exists("malli.bmp", ignored) || !fs::is_directory("img", ignored))
        std::cerr
            << "There is no scene in this folder (malli.bmp and img/*.bmp). Make one with\n"
               "`scenegen --out DIR --seed 1` and run landscape in DIR; landscape --help says more."
            << std::endl;
    if (consoleIsOurs()) {
        std::cerr << "     Press enter to close this program" << std::endl;
        std::cin.get();
    }
    return 1;
}
