// scenegen: writes a complete input set for the renderer into a folder:
// "malli.bmp" and the seven surface images under "img/".
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "tools/scenegen.h"

namespace {

// Also printed alone on stderr when the arguments cannot be parsed.
constexpr const char* Usage = "Usage: scenegen --out DIR [--seed N]";

struct Options {
    std::string out;
    std::uint64_t seed = 1;
    bool help = false;
};

// Takes plain decimal digits only, so a sign, a space or "0x" gives nullopt. Twenty characters is
// the length of UINT64_MAX, and leading zeros count towards it.
std::optional<std::uint64_t> parseSeed(const std::string& text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a digit 5 passes and gives UINT64_MAX exactly; a digit 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Gives nullopt for an unknown argument, an option without its value, an empty folder name or a
// bad seed. A repeated option overwrites the earlier one. Parsing goes on after --help, so a bad
// argument behind it still fails.
std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    Options options;
    bool haveOut = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if ((a == "--out" || a == "--seed") && i + 1 < args.size()) {
            // The next argument is taken as the value whatever it looks like: "--out --seed" names
            // a folder "--seed".
            const std::string& value = args[++i];
            if (a == "--out") {
                if (value.empty()) return std::nullopt;
                options.out = value;
                haveOut = true;
            } else {
                const std::optional<std::uint64_t> seed = parseSeed(value);
                if (!seed) return std::nullopt;
                options.seed = *seed;
            }
        } else {
            return std::nullopt;
        }
    }
    // Help needs no folder; everything else does.
    if (!haveOut && !options.help) return std::nullopt;
    return options;
}

void printHelp() {
    std::cout << Usage << "\n\n"
              << "Writes a demo scene for landscape into DIR: the height map malli.bmp\n"
              << "(192 x 128) and the surface images img/rock.bmp, img/snow.bmp,\n"
              << "img/rock_normal.bmp, img/snow_normal.bmp, img/mix_mask.bmp,\n"
              << "img/rock_parallax.bmp and img/snow_parallax.bmp (256 x 256).\n"
              << "The same seed always gives the same files; the default seed is 1.\n"
              << "Run landscape inside DIR to render the scene.\n";
}

// The renderer's buffers put the bottom row first; pictures here are top first.
std::vector<std::uint8_t> bottomRowFirst(const Picture& pic) {
    // Rows are packed at three bytes a pixel without padding, so rgb must hold exactly height
    // times this many bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(3 * pic.width);
    std::vector<std::uint8_t> out(pic.rgb.size());
    for (int y = 0; y < pic.height; ++y) {
        const std::size_t src = rowBytes * static_cast<std::size_t>(pic.height - 1 - y);
        const std::size_t dst = rowBytes * static_cast<std::size_t>(y);
        for (std::size_t k = 0; k < rowBytes; ++k) out[dst + k] = pic.rgb[src + k];
    }
    return out;
}

// Returns the process's exit code. It stops at the first file that fails, and files written before
// that stay in the folder.
int writeScene(const Options& options) {
    const std::filesystem::path dir(options.out);
    std::error_code ec;
    // Creates dir itself on the way to "img"; folders that already exist are no error.
    std::filesystem::create_directories(dir / "img", ec);
    if (ec) {
        std::cerr << "scenegen: cannot create the folder " << (dir / "img").string() << ": " << ec.message()
                  << "\n";
        return 1;
    }
    for (const SceneFile& file : makeScene(options.seed)) {
        const std::string path = (dir / file.path).string();
        // The bitmap writer takes 16-bit sizes, so a picture side must stay below 65536 or the
        // cast would cut it.
        if (!writeBitmap(path, bottomRowFirst(file.picture), static_cast<std::uint16_t>(file.picture.width),
                         static_cast<std::uint16_t>(file.picture.height))) {
            std::cerr << "scenegen: cannot write " << path << "\n";
            return 1;
        }
    }
    std::cout << "Wrote the scene for seed " << options.seed << " to " << dir.string() << "\n";
    return 0;
}

}  // namespace

std::vector<SceneFile> makeScene(std::uint64_t seed) {
    std::vector<SceneFile> files;
    files.push_back({"malli.bmp", makeHeightMap(seed)});
    // The temporary list lives until the loop ends, so its pictures can be moved out instead of
    // copied.
    for (SceneFile& f : makeSurfaces(seed)) files.push_back(std::move(f));
    return files;
}

// Exit codes: 0 for success or help, 1 when writing fails, 2 for bad arguments.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::optional<Options> options = parseOptions(args);
    if (!options) {
        std::cerr << Usage << "\n";
        return 2;
    }
    if (options->help) {
        printHelp();
        return 0;
    }
    return writeScene(*options);
}
