/*
 * Saves small generated pictures in temporary folders and compares the files, messages and folder
 * contents that result. The saveBitmap tests, which find their output as teos.bmp in the working
 * folder, settle the header, the row padding and what a failed write leaves behind. The
 * savePicture tests add a path, the choice of format, temporary files, links, permissions and the
 * hint of a failure. Both groups go through a helper that captures the output and turns the
 * FileReport into plain strings. Some tests change the file-size limit and a signal handler of the
 * whole process, and must put both back before they check results.
 */
#include <gtest/gtest.h>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
// Set where setrlimit can be had, which the tests of a write stopped part way depend on.
#define LANDSCAPE_HAS_FILE_SIZE_LIMIT 1
#endif
#if __has_include(<sys/wait.h>)
#include <sys/wait.h>
#include <unistd.h>
// Set where chown, fork and waitpid can be had; whereFolderPermissionsHold is compiled only then.
#define LANDSCAPE_HAS_POSIX_PERMISSIONS 1
#endif
#if defined(_WIN32)
#include <process.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/png.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Reads four bytes, lowest first, as bitmap headers store numbers: B6 FC 0A 00 gives 0x0AFCB6,
// which is 720054. The top byte is cast before its shift, since as an int a value of 128 or more
// would reach the sign bit. The caller must make sure that at + 3 lies inside b.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint32_t u16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Neighbouring bytes differ, so swapped colours or shifted pixels show up: the first pixel is 0,
// 7, 14 and the second 22, 29, 36. Values wrap at 256.
Bytes picture(std::size_t width, std::size_t height) {
    Bytes p(3 * width * height);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    return p;
}

struct Saved {
    bool ok;
    std::string line;  // the failure's, or ""
};

// The writer hands its failure back and prints nothing.
Saved save(const Bytes& pixels, std::uint16_t width, std::uint16_t height) {
    testing::internal::CaptureStdout();
    FileReport report;
    const bool ok = saveBitmap(pixels, width, height, report);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A failure must be in the report exactly when the save returns false.
    EXPECT_EQ(report.failure.has_value(), !ok);
    return {ok, report.failure ? report.failure->line : ""};
}

class SaveBitmap : public testing::Test {
  protected:
    // saveBitmap is given no path, so the working folder decides where teos.bmp ends up.
    TempDir dir;
    ScopedCwd cwd{dir.path};
};

TEST_F(SaveBitmap, FullPictureHeader) {
    writeFile("teos.bmp", Bytes(800000, 9));  // an older, larger file is replaced
    const Bytes pixels = picture(600, 400);
    const Saved s = save(pixels, 600, 400);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.line, "");
    const Bytes file = readFile("teos.bmp");
    // A row is 3 x 600 = 1800 bytes and needs no padding, so 400 rows make 720000 bytes after the
    // 54 of the header. A tail left from the older file of 800000 bytes would show here.
    ASSERT_EQ(file.size(), 720054u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(file, 2), 720054u);
    EXPECT_EQ(u32(file, 6), 0u);
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(u32(file, 14), 40u);
    EXPECT_EQ(u32(file, 18), 600u);
    // A positive height says that the rows are stored bottom up, so buffer row 0 is the bottom of
    // the picture. The tests that read a file back rely on this.
    EXPECT_EQ(u32(file, 22), 400u);
    EXPECT_EQ(u16(file, 26), 1u);
    EXPECT_EQ(u16(file, 28), 24u);
    EXPECT_EQ(u32(file, 30), 0u);
    EXPECT_EQ(u32(file, 34), 720000u);
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(u32(file, at), 0u) << "offset " << at;
    // Buffer row 0 comes first, each pixel as blue, green, red.
    EXPECT_EQ(file[54], pixels[2]);
    EXPECT_EQ(file[55], pixels[1]);
    EXPECT_EQ(file[56], pixels[0]);
    // The last pixel starts at 719997 in the buffer and at 54 + 719997 = 720051 in the file, where
    // its blue comes first and its red last, at 720053.
    const std::size_t last = 3 * (600 * 400 - 1);
    EXPECT_EQ(file[720051], pixels[last + 2]);
    EXPECT_EQ(file[720053], pixels[last]);
}

TEST_F(SaveBitmap, RowsArePaddedWithWidthMod4ZeroBytes) {
    for (std::uint16_t w = 1; w <= 4; ++w) {
        SCOPED_TRACE("width " + std::to_string(w));
        const Bytes pixels = picture(w, 3);
        ASSERT_TRUE(save(pixels, w, 3).ok);
        const Bytes file = readFile("teos.bmp");
        // Rows are filled up to a multiple of 4 bytes, and with 3 bytes a pixel the filling is w %
        // 4: widths 1 to 4 give 3 + 1, 6 + 2, 9 + 3 and 12 + 0.
        const std::size_t row = 3 * w + w % 4;
        ASSERT_EQ(file.size(), 54 + 3 * row);
        EXPECT_EQ(u32(file, 2), file.size());
        EXPECT_EQ(u32(file, 34), 3 * row);
        for (std::size_t y = 0; y < 3; ++y) {
            for (std::size_t x = 0; x < w; ++x)
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(file[54 + row * y + 3 * x + k], pixels[3 * (w * y + x) + 2 - k]);
            for (std::size_t k = 3 * w; k < row; ++k) EXPECT_EQ(file[54 + row * y + k], 0);
        }
        // The SavePicture tests take plainBitmap24 as their expected file; this ties it to what
        // saveBitmap writes.
        EXPECT_EQ(file, plainBitmap24(w, 3, pixels));
    }
}

TEST_F(SaveBitmap, ReadBackGivesTheRowsReversed) {
    const Bytes pixels = picture(5, 4);
    ASSERT_TRUE(save(pixels, 5, 4).ok);
    std::uint32_t w = 0, h = 0;
    const auto back = loadBitmap("teos.bmp", w, h);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 4u);
    // A row is 15 bytes in both buffers, as padding is not handed back. Row 0 read back, bytes 0
    // to 14, must equal buffer row 3, bytes 45 to 59.
    for (std::size_t y = 0; y < 4; ++y)
        EXPECT_TRUE(std::equal(back->begin() + 15 * y, back->begin() + 15 * (y + 1),
                               pixels.begin() + 15 * (3 - y)))
            << "row " << y;
}

TEST_F(SaveBitmap, FolderInThePlaceCannotBeCreated) {
    fs::create_directory("teos.bmp");
    const Saved s = save(picture(2, 2), 2, 2);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.line, "Couldn't create teos.bmp!");
    // The clean-up after a failure must leave the folder alone; fs::remove, for one, deletes an
    // empty folder as readily as a file.
    EXPECT_TRUE(fs::is_directory("teos.bmp"));
}

TEST_F(SaveBitmap, FullDiskIsAFailedWrite) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full to stand for a full disk";
    // On Linux /dev/full can be opened but refuses each write for lack of space, so the failure is
    // one of writing and not of creating.
    fs::create_symlink("/dev/full", "teos.bmp");
    const Saved s = save(picture(600, 400), 600, 400);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.line, "Couldn't write teos.bmp!");
    EXPECT_TRUE(fs::is_symlink("teos.bmp"));  // the link is not ours to remove
    // Even a picture small enough to sit in the stream's buffer until close.
    const Saved tiny = save(picture(1, 1), 1, 1);
    EXPECT_FALSE(tiny.ok);
    EXPECT_EQ(tiny.line, "Couldn't write teos.bmp!");
}

TEST_F(SaveBitmap, PartialFileIsRemoved) {
#if !defined(LANDSCAPE_HAS_FILE_SIZE_LIMIT)
    GTEST_SKIP() << "this system has no per-process file-size limit to make a write fail part way";
#else
    // A file-size limit makes the write fail part way through a regular file.
    rlimit old{};
    // Only the soft limit is lowered, so it can be raised again without privileges. The limit of
    // 100000 bytes falls well inside the 720054 the picture needs.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100000;
    // Passing the limit raises SIGXFSZ, which ends the process by default. Once it is ignored, the
    // write returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Saved s = save(picture(600, 400), 600, 400);
    // The limit holds for every file this process writes, so it is lifted before anything else is
    // done.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.line, "Couldn't write teos.bmp!");
    EXPECT_FALSE(fs::exists("teos.bmp"));
#endif
}

// A picture saved over an older file is exactly what a fresh save writes,
// whether the older one was longer or shorter.
TEST_F(SaveBitmap, OverAnOlderFileGivesTheFreshFile) {
    const Bytes pixels = picture(3, 2);
    ASSERT_TRUE(save(pixels, 3, 2).ok);
    const Bytes fresh = readFile("teos.bmp");
    // The fresh file is 54 + 2 x 12 = 78 bytes, so one older file is shorter and the other longer.
    for (const std::size_t older : {std::size_t{5}, std::size_t{100000}}) {
        SCOPED_TRACE(older);
        writeFile("teos.bmp", Bytes(older, 0xAA));
        const Saved s = save(pixels, 3, 2);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.line, "");
        EXPECT_EQ(readFile("teos.bmp"), fresh);
    }
}

// savePicture: the format by the ending, and a save that never leaves half a
// picture.

int processId() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Whether the picture was saved, and the failure's line and hint ("" when
// there is none).
struct Lines {
    bool ok = false;
    std::string line;
    std::string hint;
};

// Calls savePicture and fails the test if it prints anything or adds a warning. Unlike save, it
// does not ask for a failure whenever ok is false, because an unknown ending is refused without
// one.
Lines savePictureAs(const std::string& path, const Bytes& pixels, int width, int height) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Lines l;
    FileReport report;
    l.ok = savePicture(path, pixels, width, height, report);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(report.warnings.empty());
    if (report.failure) {
        l.line = report.failure->line;
        l.hint = report.failure->hint;
    }
    return l;
}

// Hidden names are listed too, so a temporary file left behind shows up. The set makes the
// comparison independent of the order in which the system lists the folder.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class SavePicture : public testing::Test {
  protected:
    TempDir dir;
    ScopedCwd cwd{dir.path};
    const Bytes pixels = picture(7, 5);
    // Built from pixels, so it must stay declared after it. A row is 21 bytes and 3 of padding,
    // which makes the file 54 + 5 x 24 = 174 bytes.
    const Bytes fresh = plainBitmap24(7, 5, pixels);  // what saving pixels writes as a bitmap
};

TEST_F(SavePicture, EndingChoosesTheFormat) {
    for (const std::string name : {"a.bmp", "b.BMP", "c.Png", "d.png"})
        EXPECT_TRUE(pictureFormatKnown(name)) << name;
    // Refused before anything is written, without a line: the caller says why.
    for (const std::string name :
         {"teos", "teos.jpg", "teos.bmp.txt", "teosbmp", ".png.x", "bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(pictureFormatKnown(name));
        const Lines l = savePictureAs(name, pixels, 7, 5);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.line + l.hint, "");
    }
    // The refused names must leave neither a picture nor a temporary file.
    EXPECT_TRUE(namesIn(dir.path).empty());

    const Lines any = savePictureAs("Any.BMP", pixels, 7, 5);
    ASSERT_TRUE(any.ok) << any.line << any.hint;
    EXPECT_EQ(readFile("Any.BMP"), fresh);
    ASSERT_TRUE(savePictureAs("Any.PNG", pixels, 7, 5).ok);
    // A PNG file has the letters PNG from its second byte on, where a bitmap has M.
    EXPECT_EQ(readFile("Any.PNG")[1], 'P');
}

// The PNG shows the picture the bitmap shows: both read back alike, top row
// first.
TEST_F(SavePicture, PngShowsTheBitmapsPicture) {
    // The widths leave 3, 1 and 1 bytes of padding in the bitmap, which must not turn up in the
    // pixels read back.
    for (const auto& [w, h] : {std::pair{7, 5}, {1, 1}, {601, 37}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Bytes p = picture(w, h);
        ASSERT_TRUE(savePictureAs("teos.png", p, w, h).ok);
        ASSERT_TRUE(savePictureAs("teos.bmp", p, w, h).ok);
        std::uint32_t pw = 0, ph = 0, bw = 0, bh = 0;
        FileReport report;
        const auto fromPng = loadPngRgb("teos.png", pw, ph, report);
        const auto fromBmp = loadBitmap("teos.bmp", bw, bh, report);
        ASSERT_TRUE(fromPng && fromBmp);
        EXPECT_EQ(pw, std::uint32_t(w));
        EXPECT_EQ(ph, std::uint32_t(h));
        EXPECT_EQ(*fromPng, *fromBmp);
        // The picture's top row is the buffer's last.
        EXPECT_TRUE(std::equal(fromPng->begin(), fromPng->begin() + 3 * w, p.end() - 3 * w));
    }
}

TEST_F(SavePicture, LeftoverTemporaryFilesNeverReplaceThePicture) {
    // What an interrupted save may leave: one by the name this process would
    // try first, and one of another process.
    const std::string ours = ".teos.bmp." + std::to_string(processId()) + ".0.tmp";
    const std::string other = ".teos.bmp.1.0.tmp";
    writeFile(ours, Bytes(100, 1));
    writeFile(other, Bytes(200, 2));
    writeFile("teos.bmp", Bytes(300, 3));
    const Lines l = savePictureAs("teos.bmp", pixels, 7, 5);
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.line + l.hint, "");
    EXPECT_EQ(readFile("teos.bmp"), fresh);
    EXPECT_EQ(readFile(ours), Bytes(100, 1));
    EXPECT_EQ(readFile(other), Bytes(200, 2));
    // The save's own temporary file must be gone, while the two leftovers stay.
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"teos.bmp", ours, other}));
}

TEST_F(SavePicture, FailedWriteLeavesTheOldPictureWhole) {
#if !defined(LANDSCAPE_HAS_FILE_SIZE_LIMIT)
    GTEST_SKIP() << "this system has no per-process file-size limit to make a write fail part way";
#else
    writeFile("teos.bmp", fresh);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1000;  // past the old picture, short of either new one
    // As in PartialFileIsRemoved, the signal is ignored so that the write fails and the process
    // lives on. Both saves run under the limit, and the checks wait until it is lifted.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Lines bmp = savePictureAs("teos.bmp", picture(600, 400), 600, 400);
    const Lines png = savePictureAs("teos.png", picture(600, 400), 600, 400);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(bmp.ok);
    EXPECT_EQ(bmp.line, "Couldn't write teos.bmp!");
    // The reason is the system's text for EFBIG, the error of a write past the limit.
    EXPECT_EQ(bmp.hint, "Couldn't write teos.bmp: File too large");
    // Opening teos.bmp itself for writing would have emptied it before the failure, so the old
    // bytes survive only if the new ones go elsewhere first.
    EXPECT_EQ(readFile("teos.bmp"), fresh);
    EXPECT_FALSE(png.ok);
    EXPECT_EQ(png.line, "Couldn't write teos.png!");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"teos.bmp"});  // no temporary file left
#endif
}

TEST_F(SavePicture, ThroughALinkTheFileItLeadsToGetsThePicture) {
#if defined(_WIN32)
    GTEST_SKIP() << "links need privileges on Windows";
#else
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string> > links;  // link, where it points
        std::string target;
        bool targetExists;
    };
    const Case cases[] = {
        {"relative link into a folder",
         {{"teos.bmp", "pictures/real.bmp"}},
         "pictures/real.bmp",
         true},
        {"chain of links",
         {{"teos.bmp", "one.bmp"}, {"one.bmp", "pictures/real.bmp"}},
         "pictures/real.bmp",
         true},
        {"link to a file not yet there",
         {{"teos.bmp", "pictures/new.bmp"}},
         "pictures/new.bmp",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is not the working folder, so a relative link must be followed from the folder
        // the link is in; taken from the working folder, pictures/real.bmp would not be found.
        TempDir scene;
        fs::create_directory(scene.path / "pictures");
        if (c.targetExists) writeFile(scene.path / c.target, Bytes(50, 4));
        for (const auto& [link, to] : c.links) fs::create_symlink(to, scene.path / link);
        const Lines l = savePictureAs((scene.path / "teos.bmp").string(), pixels, 7, 5);
        EXPECT_TRUE(l.ok) << l.line << l.hint;
        // Renaming a finished file onto the link's own name would replace the link and leave the
        // target as it was.
        for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(scene.path / link.first));
        EXPECT_EQ(readFile(scene.path / c.target), fresh);
        // The target must be alone in its folder, with no temporary file beside it.
        EXPECT_EQ(namesIn(scene.path / "pictures"),
                  std::set<std::string>{fs::path(c.target).filename().string()});
    }
    // An absolute link, from the working folder.
    fs::create_directory("elsewhere");
    // The target does not exist yet, so the save has to create it at the far end of the link.
    fs::create_symlink(dir.path / "elsewhere" / "p.png", "teos.png");
    ASSERT_TRUE(savePictureAs("teos.png", pixels, 7, 5).ok);
    EXPECT_TRUE(fs::is_symlink("teos.png"));
    EXPECT_EQ(namesIn("elsewhere"), std::set<std::string>{"p.png"});
#endif
}

TEST_F(SavePicture, ReplacedPictureKeepsItsPermissions) {
#if !defined(LANDSCAPE_HAS_POSIX_PERMISSIONS)
    GTEST_SKIP() << "Windows has no permission bits to keep";
#else
    writeFile("teos.bmp", Bytes(10, 0));
    // This is mode 0640. A new file usually gets 0644, so the mode has to be carried over from the
    // old picture.
    const fs::perms own = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions("teos.bmp", own);
    ASSERT_TRUE(savePictureAs("teos.bmp", pixels, 7, 5).ok);
    EXPECT_EQ(fs::status("teos.bmp").permissions(), own);
    EXPECT_EQ(readFile("teos.bmp"), fresh);
#endif
}

#if defined(LANDSCAPE_HAS_POSIX_PERMISSIONS)
// Runs body where the folder's permissions hold. Root passes over them, so
// then body runs in a child process that has become the user nobody, to whom
// folder and everything in it are given; its result comes back through a pipe.
Lines whereFolderPermissionsHold(const fs::path& folder, const std::function<Lines()>& body) {
    // An ordinary user is already bound by the permissions, so body can run in this process.
    if (geteuid() != 0) return body();
    constexpr uid_t Nobody = 65534;
    for (const auto& entry : fs::directory_iterator(folder))
        if (chown(entry.path().c_str(), Nobody, Nobody) != 0) ADD_FAILURE() << "chown";
    if (chown(folder.c_str(), Nobody, Nobody) != 0) ADD_FAILURE() << "chown";
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {false, "no pipe", ""};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // This text has no zero byte, by which the parent tells that body never ran.
        std::string report = "setuid failed";
        // The group is changed first, because after setuid the process would no longer have the
        // right to do it.
        if (setgid(Nobody) == 0 && setuid(Nobody) == 0) {
            const Lines l = body();
            // The result travels as 1 or 0, the line, a zero byte and the hint. A plain success is
            // just 1 and the zero byte.
            report = std::string(l.ok ? "1" : "0") + l.line + '\0' + l.hint;
        }
        const ssize_t written = write(pipeEnds[1], report.data(), report.size());
        // _exit runs no destructors or exit handlers, so the child neither removes the temporary
        // folders the parent still uses nor carries on with the tests.
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    // While the parent held this end open, its read loop below would never see the end of the
    // data.
    close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    // Reads until the child closes its end, and does so before waitpid: a child blocked on a full
    // pipe would never exit.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t split = report.find('\0');
    if (report.empty() || split == std::string::npos) return {false, report, ""};
    // For a success sent as 1 and a zero byte, split is 1, so the line and the hint both come out
    // empty.
    return {report[0] == '1', report.substr(1, split - 1), report.substr(split + 1)};
}
#endif

// A read-only folder takes the picture in place when it is there and
// writable; a picture that may not be written is not replaced.
TEST_F(SavePicture, ReadOnlyFolderOrPicture) {
#if !defined(LANDSCAPE_HAS_POSIX_PERMISSIONS)
    GTEST_SKIP() << "a read-only folder on Windows still takes new files";
#else
    // Much longer than the 174 bytes of fresh, so a write in place that did not shorten the file
    // would show.
    const Bytes old(90000, 5);
    struct Case {
        const char* name;
        int folderMode;
        int pictureMode;  // 0: no picture
        const char* file;
        bool ok;
        const char* reason;  // of the failure, in its hint
    };
    // Mode 0555 forbids new names in the folder, so no temporary file can be made there, but a
    // picture of mode 0644 can still be written. In the last case the folder would allow a rename
    // over the read-only picture, and the save must refuse all the same.
    const Case cases[] = {
        {"read-only folder, writable picture", 0555, 0644, "teos.bmp", true, ""},
        {"read-only folder, no picture", 0555, 0, "teos.png", false, "Permission denied"},
        {"read-only picture", 0755, 0444, "teos.bmp", false, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        // The files are given by bare names, and a child made by fork starts in the same working
        // folder.
        ScopedCwd in(folder.path);
        if (c.pictureMode != 0) {
            writeFile(c.file, old);
            fs::permissions(c.file, static_cast<fs::perms>(c.pictureMode));
        }
        // Set only after the picture is in place, since an ordinary user could not create it in a
        // folder of mode 0555.
        fs::permissions(folder.path, static_cast<fs::perms>(c.folderMode));
        const Bytes& p = pixels;
        const Lines l =
            whereFolderPermissionsHold(folder.path, [&] { return savePictureAs(c.file, p, 7, 5); });
        // Gives full rights back, so that the folder can be listed below and removed at the end.
        fs::permissions(folder.path, fs::perms::owner_all);
        EXPECT_EQ(l.ok, c.ok);
        const std::string file = c.file;
        EXPECT_EQ(l.line, c.ok ? "" : "Couldn't create " + file + "!");
        EXPECT_EQ(l.hint, c.ok ? "" : "Couldn't create " + file + ": " + c.reason);
        if (c.pictureMode != 0) {
            EXPECT_EQ(readFile(file), c.ok ? fresh : old);
        }
        // Counts the picture alone, so a temporary file left behind fails the case.
        EXPECT_EQ(namesIn(folder.path).size(), c.pictureMode != 0 ? 1u : 0u);
    }
#endif
}

TEST_F(SavePicture, FailuresGiveTheSystemsReasonInTheirHint) {
    fs::create_directory("teos.bmp");
    const Lines folder = savePictureAs("teos.bmp", pixels, 7, 5);
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.line, "Couldn't create teos.bmp!");
    // Only the start of the hint is compared; the reason that follows is left open.
    EXPECT_EQ(folder.hint.rfind("Couldn't create teos.bmp: ", 0), 0u) << folder.hint;
    EXPECT_TRUE(fs::is_directory("teos.bmp"));
    const Lines noFolder = savePictureAs("missing/teos.png", pixels, 7, 5);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.line, "Couldn't create missing/teos.png!");
    EXPECT_EQ(noFolder.hint, "Couldn't create missing/teos.png: No such file or directory");
    // Skipping ends the test, so this part comes last and the checks above still count.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full to stand for a full disk";
    fs::create_symlink("/dev/full", "full.bmp");
    const Lines full = savePictureAs("full.bmp", pixels, 7, 5);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.line, "Couldn't write full.bmp!");
    EXPECT_EQ(full.hint, "Couldn't write full.bmp: No space left on device");
    // The link must still be there, neither removed after the failure nor replaced by a regular
    // file.
    EXPECT_TRUE(fs::is_symlink("full.bmp"));
}

}  // namespace
