// File names as UTF-8 text. The command line, the messages and GDAL all
// take UTF-8; std::filesystem::path's own narrow form is the ANSI code page
// on Windows, which cannot hold every name (and throws where it cannot).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

std::filesystem::path pathOf(const std::string& utf8);
std::string textOf(const std::filesystem::path& path);

// The program's arguments in UTF-8: argv as it is, except on Windows,
// where they are read again from the wide command line.
std::vector<std::string> utf8Arguments(int argc, char** argv);
