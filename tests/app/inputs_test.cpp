// Inputs as an unlucky user meets them, run through the built program: files
// far larger than the picture they declare, and disks whose reads fail
// part-way (a shim preloaded into the program, on Linux).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string LoadingLine = "Loading the source image and bitmaps\n";
const std::string DoneLine = "It's done. Result saved in teos.bmp\n";

void writeScene(const fs::path& dir) {
    ASSERT_EQ(runProgram(scenegenBinary(), dir, {"--out", ".", "--seed", "1"}).status, 0);
}

// Runs the program in dir with one worker, its address space limited to
// kib KiB: a reader that sized anything by the file would fail to allocate.
// The sanitizers' shadow memory needs far more, so there the limit is left out.
RunResult runLimited(const fs::path& dir, long kib) {
    const std::vector<std::string> env = {"LANDSCAPE_THREADS=1", "PATH=/nonexistent"};
#ifdef LANDSCAPE_SANITIZED
    const bool limit = false;
#else
    const bool limit = !noAddressSpaceLimit();
#endif
    if (!limit) return runProgram(landscapeBinary(), dir, {}, env);
    const std::string limited = "ulimit -v " + std::to_string(kib) + " && exec \"$0\"";
    return runProgram("/bin/sh", dir, {"-c", limited, landscapeBinary()}, env);
}

// The picture of the untouched demo scene.
const Bytes& referencePicture() {
    static const Bytes picture = [] {
        TempDir dir;
        writeScene(dir.path);
        runProgram(landscapeBinary(), dir.path, {}, {"PATH=/nonexistent"});
        return readFile(dir.path / "teos.bmp");
    }();
    return picture;
}

// Sparse: the files below take no room on the disk.
void extendTo(const fs::path& file, std::uintmax_t bytes) { fs::resize_file(file, bytes); }

void claimSize(const fs::path& file, std::uint32_t width, std::uint32_t height) {
    Bytes bytes = readFile(file);
    putU32(bytes, 18, width);
    putU32(bytes, 22, height);
    writeFile(file, bytes);
}

constexpr std::uintmax_t GiB = std::uintmax_t{1} << 30;
constexpr long LoadingLimitKiB = 64 * 1024;
constexpr long RenderLimitKiB = 256 * 1024;

struct Oversized {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::string line;
};

// Refused at once, within 64 MiB of address space, with the reader's line.
TEST(Inputs, OversizedFilesEndTheRunWithTheirLineInLittleMemory) {
    const std::string tooLarge = " the file is larger than 536870912 bytes!";
    const Oversized cases[] = {
        {"3 GiB height map", "malli.bmp", [](const fs::path& f) { extendTo(f, 3 * GiB); },
         "Couldn't read malli.bmp:" + tooLarge},
        {"1 GiB surface", "img/snow.bmp", [](const fs::path& f) { extendTo(f, GiB); },
         "Couldn't read img/snow.bmp:" + tooLarge},
        {"surface claiming 65535 x 1365", "img/snow.bmp",
         [](const fs::path& f) { claimSize(f, 65535, 1365); },
         "img/snow.bmp is 65535 x 1365 pixels, not 256 x 256!"},
        {"surface claiming 8000 x 8000", "img/rock_parallax.bmp",
         [](const fs::path& f) { claimSize(f, 8000, 8000); },
         "img/rock_parallax.bmp is 8000 x 8000 pixels, not 256 x 256!"},
        {"height map claiming 65535 x 1365", "malli.bmp",
         [](const fs::path& f) { claimSize(f, 65535, 1365); },
         "Couldn't read malli.bmp: the height map is 65535 x 1365 pixels, not 192 x 128!"},
    };
    for (const Oversized& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeScene(dir.path);
        c.make(dir.path / c.file);
        const RunResult run = runLimited(dir.path, LoadingLimitKiB);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, LoadingLine + c.line + "\n");
        EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
    }
    if (noAddressSpaceLimit()) GTEST_SKIP() << noAddressSpaceLimit();
}

// Bytes after the rows are never read: files of hundreds of megabytes whose
// pixels are all in front render the demo picture in little memory.
TEST(Inputs, BytesAfterThePixelsAreNotRead) {
    TempDir dir;
    writeScene(dir.path);
    extendTo(dir.path / "malli.bmp", 400'000'000);
    extendTo(dir.path / "img/rock.bmp", 500'000'000);
    const RunResult run = runLimited(dir.path, RenderLimitKiB);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(DoneLine), std::string::npos) << run.output;
    EXPECT_EQ(readFile(dir.path / "teos.bmp"), referencePicture());
    if (noAddressSpaceLimit()) GTEST_SKIP() << noAddressSpaceLimit();
}

// The shim's settings for a run: the file it watches and how it reads.
std::vector<std::string> shimEnv(const std::string& file, const std::string& setting) {
    std::string asan = "verify_asan_link_order=0";  // the shim comes before the sanitizers' runtime
    if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given)
        asan = std::string(given) + ":" + asan;
    return {"LD_PRELOAD=" + std::string(std::getenv("READ_FAILURE_SHIM_BIN")),
            "READ_SHIM_FILE=" + file, setting, "ASAN_OPTIONS=" + asan, "PATH=/nonexistent"};
}

bool haveShim() {
    const char* shim = std::getenv("READ_FAILURE_SHIM_BIN");
    return shim && *shim;
}

struct ShimCase {
    const char* file;
    std::string setting;
};

// A read that fails is no end of file: wherever it comes, even after the
// first 64 KiB, the run ends before "Blurring" with the system's reason.
TEST(Inputs, FailingReadsEndTheRunWithTheSystemsReason) {
    if (!haveShim()) GTEST_SKIP() << "reads are made to fail by a shim built on Linux only";
    const ShimCase cases[] = {
        {"malli.bmp", "READ_SHIM_FAIL_AT=0"},
        {"malli.bmp", "READ_SHIM_FAIL_AT=20"},
        {"malli.bmp", "READ_SHIM_FAIL_AT=54"},
        {"malli.bmp", "READ_SHIM_FAIL_AT=70000"},
        {"img/rock.bmp", "READ_SHIM_FAIL_AT=0"},
        {"img/rock.bmp", "READ_SHIM_FAIL_AT=100000"},
        {"img/snow_parallax.bmp", "READ_SHIM_FAIL_AT=196661"},
    };
    for (const ShimCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.setting);
        TempDir dir;
        writeScene(dir.path);
        const RunResult run =
            runProgram(landscapeBinary(), dir.path, {}, shimEnv(c.file, c.setting));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output,
                  LoadingLine + "Couldn't read " + c.file + ": " + std::strerror(EIO) + "!\n");
        EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
    }
}

// Reads that give a few bytes a call are no end of file either, and a disk
// that fails only past the rows is never asked for them.
TEST(Inputs, ShortReadsAndFailuresPastTheRowsGiveTheSamePicture) {
    if (!haveShim()) GTEST_SKIP() << "reads are shaped by a shim built on Linux only";
    const ShimCase cases[] = {
        {"malli.bmp", "READ_SHIM_MAX_CHUNK=7"},
        {"img/rock.bmp", "READ_SHIM_MAX_CHUNK=1000"},
        {"malli.bmp", "READ_SHIM_FAIL_AT=73782"},  // the file's size
        {"img/snow.bmp", "READ_SHIM_FAIL_AT=196662"},
    };
    for (const ShimCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.setting);
        TempDir dir;
        writeScene(dir.path);
        ASSERT_EQ(fs::file_size(dir.path / "malli.bmp"), 73782u);
        ASSERT_EQ(fs::file_size(dir.path / "img/snow.bmp"), 196662u);
        const RunResult run =
            runProgram(landscapeBinary(), dir.path, {}, shimEnv(c.file, c.setting));
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find(DoneLine), std::string::npos) << run.output;
        EXPECT_EQ(readFile(dir.path / "teos.bmp"), referencePicture());
    }
}

}  // namespace
