/*
 * Converts between UTF-8 strings and filesystem paths by way of char8_t text, and collects the
 * program's arguments as UTF-8.
 */
#include "tools/scenes/paths.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After <windows.h>, which it builds on.
#include <shellapi.h>
#endif

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(textOf(fs::path(wide[i])));
        LocalFree(wide);
        return args;
    }
#endif
    // Taken on every other platform, and on Windows when the command line cannot be split; argv's
    // bytes then pass unchanged.
    args.assign(argv, argv + argc);
    return args;
}
