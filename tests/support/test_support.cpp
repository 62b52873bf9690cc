/*
 * Gives the tests scratch folders and a switched working directory that undo themselves,
 * whole-file I/O, hand-built bitmap bytes, a SHA-256 digest, program names from the environment
 * and repeatable random maps. The two folder types do their work in the constructor and reverse it
 * in the destructor, so the order of their lifetimes matters: a ScopedCwd inside a TempDir should
 * end first. File contents travel as Bytes throughout, so what one helper builds can be written,
 * read back or hashed by another. Failures to create, open or write throw, while failures during
 * clean-up are dropped.
 */
#include "tests/support/test_support.h"

#include "tests/support/bitmap_builder.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    // create_directory returns false when the name is already taken, so a folder that exists is
    // never adopted, and later deleted, as ours; another number is drawn instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("landscape-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the test run.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// previous is read before the body changes folder; if the change throws, the destructor does not
// run and the old folder stays current.
ScopedCwd::ScopedCwd(const fs::path& dir) : previous(fs::current_path()) { fs::current_path(dir); }

ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    fs::current_path(previous, ec);
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites in place and never grows out, so at + 2 bytes must already exist. 0x1234 is stored as
// 34 12.
void putU16(Bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes plainBitmap24(std::uint32_t width, std::uint32_t height, const Bytes& pixels) {
    // The builder takes the picture top row first.
    Bytes topFirst;
    topFirst.reserve(pixels.size());
    // Testing before the decrement lets the unsigned counter reach row 0 and stop, and copies
    // nothing for height 0. With width 2 and height 2, bytes 6 to 11 go first, then 0 to 5.
    for (std::uint32_t row = height; row-- > 0;) {
        const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(3 * width * row);
        topFirst.insert(topFirst.end(), from, from + 3 * width);
    }
    BitmapFormat format;
    format.width = width;
    format.height = height;
    return makeBitmap(format, topFirst);
}

namespace {

constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined.
std::uint32_t rotr(std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

}  // namespace

std::string sha256Hex(const Bytes& bytes) {
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Bytes msg = bytes;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // One marker byte, zeros up to 56 modulo 64, then the eight-byte bit count, fill whole blocks.
    // 3 bytes become 64, but 56 bytes become 128 because the count no longer fits in the first
    // block.
    msg.push_back(0x80);
    while (msg.size() % 64 != 56) msg.push_back(0);
    for (int i = 7; i >= 0; --i) msg.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    for (std::size_t block = 0; block < msg.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* p = &msg[block + 4 * i];
            // Words are read big-endian, unlike the fields putU32 writes.
            w[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                   (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = hh + s1 + ch + K[i] + w[i];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            // Runs from hh back to a so that each variable takes its neighbour's old value; e
            // needs d before d is replaced.
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Each word gives eight digits, highest first, so leading zeros stay and the text is always 64
    // characters.
    for (std::uint32_t v : h)
        for (int i = 7; i >= 0; --i) hex.push_back(digits[(v >> (4 * i)) & 15]);
    return hex;
}

namespace {

// A variable set to an empty string counts as unset.
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

}  // namespace

std::string landscapeBinary() { return envOr("LANDSCAPE_BIN", "landscape"); }
std::string scenegenBinary() { return envOr("SCENEGEN_BIN", "scenegen"); }

const char* noAddressSpaceLimit() {
#if defined(_WIN32)
    return "the address-space limit is left out: Windows has no ulimit -v";
#else
    const char* emulated = std::getenv("LANDSCAPE_TEST_EMULATED");
    return emulated && *emulated
               ? "the address-space limit is left out: the emulator needs far more itself"
               : nullptr;
#endif
}

FineHeightMap randomFineMap(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    FineHeightMap map{width, height, std::vector<std::uint16_t>(std::size_t(width) * height)};
    // Masks the raw generator output, which the standard fixes for a given seed, whereas a library
    // distribution could give different maps on different platforms.
    for (auto& value : map.values) value = static_cast<std::uint16_t>(rng() & 0xFFFFu);
    return map;
}
