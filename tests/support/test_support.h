// Helpers shared by the tests: scratch folders, whole-file I/O, hashing and
// running the built programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "terrain/fine_map.h"

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Makes the given folder the working directory until the object goes.
struct ScopedCwd {
    std::filesystem::path previous;
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
};

// A fine map of width x height random values from the seed.
FineHeightMap randomFineMap(int width, int height, unsigned seed);

// Sends std::cout into a string while it lives.
struct CoutCapture {
    std::ostringstream text;
    std::streambuf* previous;
    CoutCapture() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
};

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);

// Little-endian field writers for hand-made headers.
void putU16(Bytes& out, std::size_t at, std::uint16_t v);
void putU32(Bytes& out, std::size_t at, std::uint32_t v);

// A plain 24-bit bitmap file: 54-byte header, rows bottom-up, padded to four
// bytes. pixels is red, green, blue, file row order (row 0 = first stored).
Bytes plainBitmap24(std::uint32_t width, std::uint32_t height, const Bytes& pixelsInFileOrder);

std::string sha256Hex(const Bytes& bytes);

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs program with args in dir, capturing standard output and standard
// error (which is then passed on to ours). Standard input
// comes from the file input, or is empty. env holds NAME=value settings for
// the program. Lines are compared without the CR a Windows console adds.
RunResult runProgram(const std::string& program, const std::filesystem::path& dir,
                     const std::vector<std::string>& args = {},
                     const std::vector<std::string>& env = {},
                     const std::filesystem::path& input = {});

// Why a program's address space cannot be limited with `ulimit -v` here
// (Windows has none; an emulator needs far more itself), or null.
const char* noAddressSpaceLimit();

// Paths of the built programs, handed over by CTest in the environment.
std::string landscapeBinary();
std::string scenegenBinary();
