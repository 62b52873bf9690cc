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

// A raw string, so quotes, backquotes and line breaks print just as they stand here. The sizes,
// ranges and defaults in it are typed by hand: a change to an option or a limit has to be repeated
// in this text.
const char* const HelpText =
    R"(landscape renders the scene in the working directory. Without settings it
renders the classic scene, exactly as it always has.

It reads the height map malli.bmp (192 x 128 pixels, 24 or 32 bits; the blue
byte is the height, dark is high) and the seven 256 x 256 surface images
img/rock.bmp, img/snow.bmp, img/rock_normal.bmp, img/snow_normal.bmp,
img/mix_mask.bmp, img/rock_parallax.bmp and img/snow_parallax.bmp. A folder
with a fine height map, malli.png (16-bit grey, 2 to 16384 pixels a side,
dark is high), is rendered from that instead, with its surface images as
img/*.png (16 to 8192 pixels a side). It writes the picture teos.bmp, 600 x
400 pixels unless set otherwise, hands it to the desktop's viewer and waits
for Enter. A missing or unreadable input ends the run with exit status 1.

  --size WxH       the picture's size, 16 to 16384 pixels a side
  --out FILE       writes FILE instead of teos.bmp; FILE ends in .bmp or .png
  --eye X Y Z      looks from this point (x and z along the ground, y up)
  --look-at X Y Z  towards this one
  --fov DEG        across this many degrees, 1 to 179
  --sun X Y Z      the direction towards the sun, of any length
  --literal        renders by the literal one-thread stages: slow, the same
                   picture
  -h, --help       prints this text
  --version        prints the version
An option's value may also follow an "=", as in --size=1200x800. Any of
--eye, --look-at and --fov looks through a pinhole camera instead of the
classic view; the others then are eye 128 128 192, look-at 97.5 0 80 and
fov 72.

view.txt in the working directory, if there is one, holds settings too, one
a line as key = value, with the keys eye, look_at, fov, sun and size; values
are written as for the options, # starts a comment. The command line wins.
    # a wider view, the sun lower
    fov = 90
    sun = -15 3 5
A wrong setting is named on standard error and nothing is rendered (exit
status 1); an unknown argument gets a warning and is ignored.

Scenes come from the generator: `scenegen --out DIR --seed N` writes one into
DIR (see scenegen --help); then run landscape in DIR.

LANDSCAPE_THREADS=N (a whole number from 1 to 256) sets the number of worker
threads; by default every core it may run on works. The picture is the same.
)";
// Whether the console window belongs to this program alone, as it does when
// Windows opened one for a program started from the desktop.
bool consoleIsOurs() {
#if defined(_WIN32)
    // Room for two ids is enough, because the call returns how many processes share the console
    // even when they don't fit. Started from a shell, the count is at least 2; a failed call gives
    // 0, which also counts as not ours.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
#else
    // Elsewhere the answer is no, so endWithoutPicture never waits for a key there.
    return false;
#endif
}

}  // namespace

void printHelp() {
    std::cout << "usage: landscape\n       landscape [OPTION]...\n\n" << HelpText << std::flush;
}

void printVersion() { std::cout << "landscape " << LANDSCAPE_VERSION << std::endl; }

// Compares whole arguments from argv[1] on, so "-h" is not matched here. The first "--help" prints
// and returns at once.
bool answerHelpOrVersion(int argc, const char* const* argv) {
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            printHelp();
            return true;
        }
        // Only remembered until the loop ends, since a later "--help" wins: "--version --help"
        // prints the help text and no version.
        version = version || arg == "--version";
    }
    if (version) printVersion();
    return version;
}

void warnAboutThreadSetting() {
    const char* text = std::getenv("LANDSCAPE_THREADS");
    // The null test has to come first, as the other two read the text. An unset variable, an empty
    // one and a valid count all pass without a warning.
    if (!text || !*text || isWorkerCount(text)) return;
    std::cerr << "Warning: LANDSCAPE_THREADS=" << text
              << " is not a whole number from 1 to 256; every core works ("
              << workerCountFor(nullptr) << ")" << std::endl;
}

int endWithoutPicture(const Scene& scene) {
    namespace fs = std::filesystem;
    // With an error code the file system queries below don't throw; a path that can't be examined
    // counts as absent.
    std::error_code ignored;
    // The first surface image stands for all of them: a path img/rock.bmp gives the folder img.
    const fs::path images = fs::path(scene.textures[0]).parent_path();
    const bool heights =
        fs::exists(scene.classicHeightMap, ignored) || fs::exists(scene.fineHeightMap, ignored);
    // The hint is for a folder lacking both height maps or the image folder. Where these exist but
    // a file was unreadable, runLandscape has already printed that file's report, and nothing is
    // added.
    if (!heights || !fs::is_directory(images, ignored))
        std::cerr << "There is no scene in this folder (" << scene.classicHeightMap << " or "
                  << scene.fineHeightMap << ", and the images in " << images.string()
                  << "/). Make one with\n"
                     "`scenegen --out DIR --seed 1` and run landscape in DIR; landscape --help "
                     "says more."
                  << std::endl;
    if (consoleIsOurs()) {
        std::cerr << "     Press enter to close this program" << std::endl;
        // End of input ends the wait too.
        std::cin.get();
    }
    // runLandscape passes this on as its own result.
    return 1;
}
