// The program as a user meets it: run the built binary in a scratch folder
// with real input files and read what it prints and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/bitmap_builder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The order counts: writeScene pairs entry i with colour i of its own table, and two later tests
// walk the list to remove or rewrite each image in turn.
const char* const SurfaceFiles[] = {
    "img/rock.bmp",     "img/snow.bmp",          "img/rock_normal.bmp",  "img/snow_normal.bmp",
    "img/mix_mask.bmp", "img/rock_parallax.bmp", "img/snow_parallax.bmp"};

// Repeats one r, g, b triple for each pixel, so 256 x 256 gives 65536 triples or 196608 bytes.
// With every pixel alike, neither row order nor orientation matters to the caller.
Bytes uniformPixels(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                    std::uint8_t b) {
    Bytes pixels;
    for (std::uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b});
    return pixels;
}

// A ridge across the map with plain surfaces: enough to give sky, terrain,
// shadow and snow in one picture.
void writeScene(const fs::path& dir) {
    Bytes heights;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 192; ++x) {
            // The crest is at column 96, row 90, and falls by 6 per row and 1 per column: (96, 90)
            // gives 255, (0, 90) gives 159, and (96, 47) gives -3, which the next line clamps to
            // 0.
            const int ridge = 255 - std::abs(y - 90) * 6 - std::abs(x - 96);
            // Dark is high in a height map, so the ridge is turned over: the crest becomes byte 0
            // and the flat ground 255. Clamping comes before the cast, since a negative value
            // would wrap to a wrong height.
            const auto b = static_cast<std::uint8_t>(255 - std::max(0, std::min(255, ridge)));
            heights.insert(heights.end(), {b, b, b});
        }
    writeFile(dir / "malli.bmp", plainBitmap24(192, 128, heights));
    // One colour per entry of SurfaceFiles, in its order: rock, snow, the two normal maps, the
    // mask, the two parallax maps. A new surface file needs a row here and a higher bound in the
    // loop below.
    const std::uint8_t colours[7][3] = {{150, 120, 90},  {240, 240, 250}, {128, 128, 255},
                                        {128, 128, 255}, {128, 128, 128}, {128, 128, 128},
                                        {128, 128, 128}};
    for (int i = 0; i < 7; ++i)
        writeFile(
            dir / SurfaceFiles[i],
            plainBitmap24(256, 256,
                          uniformPixels(256, 256, colours[i][0], colours[i][1], colours[i][2])));
}

// Ends every line with a newline, the last one too, so that the expected texts below can be put
// one after another with a plain +.
std::string join(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) out += std::string(line) + "\n";
    return out;
}

// This line is printed before any input is read, so the tests of refused inputs expect it ahead of
// the error line.
const std::string LoadingLine = "Loading the source image and bitmaps\n";

// The whole console text of a run up to the saving of the picture, whatever the scene: the counts
// follow from the 192 x 128 grid alone. 2 * 191 * 127 + 4 * 191 + 4 * 127 + 8 is 49794, and each
// cube count is a quarter of the count before it, rounded up: 49794 / 4 gives 12449, then 3113,
// and so on to 49.
const std::string FullOutput = join({"Loading the source image and bitmaps",
                                     "Blurring the source image",
                                     "Scaling down the source image by 1",
                                     "Creating polygons",
                                     "     Created 49794 polygons",
                                     "     Created 12449 level 1 cubes",
                                     "     Created 3113 level 2 cubes",
                                     "     Created 779 level 3 cubes",
                                     "     Created 195 level 4 cubes",
                                     "     Created 49 level 5 cubes",
                                     "Tracing rays",
                                     " 1 / 10",
                                     " 2 / 10",
                                     " 3 / 10",
                                     " 4 / 10",
                                     " 5 / 10",
                                     " 6 / 10",
                                     " 7 / 10",
                                     " 8 / 10",
                                     " 9 / 10",
                                     "10 / 10",
                                     "Applying antialiasing",
                                     "Applying depth of field",
                                     "Applying bloom",
                                     "Saving the final image"});

// Follows FullOutput when the picture was saved; a missing viewer does not change it.
const std::string ClosingOk =
    join({"It's done. Result saved in teos.bmp", "     Press enter to close this program"});
// Follows the error line when the picture could not be saved: the prompt still comes, the report
// of success does not.
const std::string ClosingPrompt = join({"     Press enter to close this program"});

// A stand-in for the desktop viewer that notes each file it is asked to open
// (and, first, its process id). Windows has no such stand-in: ShellExecuteA
// goes by the file association.
struct FakeViewer {
    // Must stay the first member: log and pidFile are built from its path, and members are
    // initialised in the order of their declaration.
    TempDir bin;
    fs::path log;
    fs::path pidFile;
    FakeViewer() : log(bin.path / "opened.txt"), pidFile(bin.path / "pid.txt") {
        // Linux desktops open files with xdg-open and macOS with open, so the same script stands
        // under both names.
        for (const char* name : {"xdg-open", "open"}) {
            const fs::path script = bin.path / name;
            // The script writes its process id first and its note second, so whoever sees the log
            // can count on the id being there. The note holds the number of arguments and the
            // first one, as in "1|teos.bmp"; it is appended, so a second call would show as a
            // second line.
            const std::string text = "#!/bin/sh\necho $$ > '" + pidFile.string() +
                                     "'\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.string() +
                                     "'\n";
            writeFile(script, Bytes(text.begin(), text.end()));
            // Without the execute permission the search along PATH would not run the script.
            fs::permissions(script, fs::perms::owner_all);
        }
    }
    std::vector<std::string> env() const {
#if defined(_WIN32)
        return {};
#else
        return {"PATH=" + bin.path.string() + ":/usr/bin:/bin"};
#endif
    }
    // The viewer is not waited for, so give it a moment to leave its note.
    std::string opened(int tenthsOfSeconds = 50) const {
        // Looks every 100 ms, so the default of 50 gives up after about five seconds. A log that
        // is already there is read at once.
        for (int i = 0; i < tenthsOfSeconds && !fs::exists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // An empty result means that no viewer left a note in the time given.
        if (!fs::exists(log)) return "";
        const Bytes b = readFile(log);
        return std::string(b.begin(), b.end());
    }
};

TEST(Program, RendersTheSceneWithExactlyItsLines) {
    TempDir dir;
    writeScene(dir.path);
    FakeViewer viewer;
    const RunResult run = runProgram(landscapeBinary(), dir.path, {}, viewer.env());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FullOutput + ClosingOk);

    const Bytes picture = readFile(dir.path / "teos.bmp");
    // 54 bytes of headers and 720000 of pixels. This is an ASSERT because the lines below index
    // into the picture, which a short or empty file would not allow.
    ASSERT_EQ(picture.size(), 720054u);
    EXPECT_EQ(picture[0], 'B');
    EXPECT_EQ(picture[1], 'M');
    // Byte 28 is the low byte of the bit count: 14 bytes of file header, then 14 into the info
    // header.
    EXPECT_EQ(picture[28], 24);
#if !defined(_WIN32)
    // One argument, the bare file name, and one call: an extra argument or a second start would
    // change this text.
    EXPECT_EQ(viewer.opened(), "1|teos.bmp\n");  // on Windows: see the next test
#endif
}

// The viewer gets the picture's name and no more, and once it has gone it
// does not linger as a zombie while the program waits for Enter.
TEST(Program, HandsThePictureToTheViewerAndReapsIt) {
#if defined(_WIN32)
    GTEST_SKIP() << "ShellExecuteA opens teos.bmp by its file association, which a test cannot "
                    "stand in for; that the run goes on to its closing lines is checked above";
#else
    // The state of a process is read from /proc, which macOS for one does not have.
    if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "needs /proc to see a zombie";
    TempDir dir;
    writeScene(dir.path);
    FakeViewer viewer;
    // Standard input stays open (we hold both ends of the pipe) until the
    // viewer has come and gone.
    const fs::path input = dir.path / "enter";
    // A named pipe serves as the program's standard input, so the test decides when Enter arrives.
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    // Opened for reading and writing, the pipe does not make this call wait for a partner, and its
    // write end stays open, so the program's read waits instead of meeting an end of file.
    const int enter = open(input.c_str(), O_RDWR);
    ASSERT_GE(enter, 0);
    // Keeps '?' if the viewer never left its note, becomes '-' once its process has gone, and
    // otherwise holds the last state letter seen. The thread writes it and the test reads it only
    // after the join.
    char lingering = '?';
    // A second thread is needed because runProgram returns only when the program has ended, and
    // the program ends only after this thread has sent Enter.
    std::thread user([&] {
        // Up to two minutes, since the viewer starts only after the whole picture has been
        // rendered and saved.
        if (viewer.opened(1200) != "") {
            const Bytes pid = readFile(viewer.pidFile);
            // The id was written by echo, so its last byte is a newline, which must not get into
            // the path.
            const fs::path stat = "/proc/" + std::string(pid.begin(), pid.end() - 1) + "/stat";
            // Its state five seconds on, or '-' once it is gone.
            for (int i = 0; i < 50; ++i) {
                const std::string line = [&] {
                    try {
                        const Bytes text = readFile(stat);
                        return std::string(text.begin(), text.end());
                    } catch (const std::exception&) {
                        // The process may vanish between two looks; a file that cannot be read
                        // then counts as gone, not as an error of the test.
                        return std::string();
                    }
                }();
                if (line.empty()) {
                    lingering = '-';
                    break;
                }
                // The line reads like "4242 (open) Z 1 ...": the state letter stands two places
                // after the bracket that closes the name. The search runs from the end because the
                // name itself may hold a bracket.
                lingering = line[line.rfind(')') + 2];
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        const char newline = '\n';
        // Sent whether or not the viewer was seen; otherwise the program would wait for Enter
        // forever and the test would hang instead of failing.
        EXPECT_EQ(write(enter, &newline, 1), 1);
    });
    const RunResult run = runProgram(landscapeBinary(), dir.path, {}, viewer.env(), input);
    // The join comes before the close, as the thread still writes to the pipe, and before the
    // checks, as they read what it left in lingering.
    user.join();
    close(enter);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FullOutput + ClosingOk);
    EXPECT_EQ(viewer.opened(), "1|teos.bmp\n");
    EXPECT_NE(lingering, 'Z') << "the finished viewer is a zombie during the wait for Enter";
    EXPECT_NE(lingering, '?') << "the viewer was not started";
#endif
}

TEST(Program, IgnoresItsArgumentsAndWritesTheSameBytes) {
    TempDir plain, withArgs;
    writeScene(plain.path);
    writeScene(withArgs.path);
    FakeViewer viewer;
    const RunResult a = runProgram(landscapeBinary(), plain.path, {}, viewer.env());
    // Unknown options, a file name, shell text, and near misses of the real options: "--help=no"
    // and "version" must not be taken for --help and --version.
    const RunResult b =
        runProgram(landscapeBinary(), withArgs.path,
                   {"-q", "-o", "x.bmp", "; rm -rf .", "--help=no", "version"}, viewer.env());
    EXPECT_EQ(a.output, b.output);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(readFile(plain.path / "teos.bmp"), readFile(withArgs.path / "teos.bmp"));
}

// --help and --version answer and end the run before anything is read or
// written, wherever they stand among the arguments; --help comes first.
TEST(Program, HelpAndVersionAnswerWithoutRendering) {
    // The number comes from the build's own macro, so a new version needs no change here.
    const std::string version = std::string("landscape ") + LANDSCAPE_VERSION + "\n";
    struct Case {
        std::vector<std::string> args;
        bool help;
    };
    // The options stand alone and after other words, and the case with both shows that --help wins
    // even when --version is given first.
    const Case cases[] = {
        {{"--help"}, true},     {{"scene", "--help"}, true},  {{"--version", "--help"}, true},
        {{"--version"}, false}, {{"-x", "--version"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        writeScene(dir.path);
        FakeViewer viewer;
        const RunResult run = runProgram(landscapeBinary(), dir.path, c.args, viewer.env());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
        // The log is looked for directly: opened() would spend its five seconds waiting for a note
        // that must not come.
        EXPECT_FALSE(fs::exists(viewer.log));
        // The version text is compared whole. The help text is checked only for its first line and
        // the topics it must name, so its wording can change freely.
        if (!c.help) {
            EXPECT_EQ(run.output, version);
            continue;
        }
        EXPECT_EQ(run.output.rfind("usage: landscape\n", 0), 0u) << run.output;
        for (const char* topic : {"malli.bmp", "img/snow_parallax.bmp", "teos.bmp",
                                  "scenegen --out DIR", "LANDSCAPE_THREADS", "--version"})
            EXPECT_NE(run.output.find(topic), std::string::npos) << topic;
    }
}

// The viewer's environment with LANDSCAPE_THREADS set.
std::vector<std::string> withThreads(const FakeViewer& viewer, const std::string& count) {
    // The count is passed on as text and unchecked, so that tests can also hand over settings that
    // are no number. viewer.env() gives a fresh list, which can be added to without touching the
    // viewer.
    auto env = viewer.env();
    env.push_back("LANDSCAPE_THREADS=" + count);
    return env;
}

// The thread count decides how rows and cells are shared out, which must not show in the picture.
// Each run has its own folder so that both pictures are there to compare.
TEST(Program, SameBytesForAnyThreadCount) {
    TempDir one, many;
    writeScene(one.path);
    writeScene(many.path);
    FakeViewer viewer;
    EXPECT_EQ(runProgram(landscapeBinary(), one.path, {}, withThreads(viewer, "1")).status, 0);
    EXPECT_EQ(runProgram(landscapeBinary(), many.path, {}, withThreads(viewer, "5")).status, 0);
    EXPECT_EQ(readFile(one.path / "teos.bmp"), readFile(many.path / "teos.bmp"));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang tells of its sanitizers through __has_feature. The test for it stands in an #if of its own
// because a compiler that lacks it could not parse the call in the same condition.
#define LANDSCAPE_APP_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros instead. Where both ways apply, the second definition is identical to
// the first, which the language allows.
#define LANDSCAPE_APP_TEST_SANITIZED 1
#endif

// Far more threads than 400 MB of address space holds stacks for: the ones
// the system refuses are done without, and the picture stays the same.
TEST(Program, RefusedThreadsDoNotEndTheRun) {
#if defined(LANDSCAPE_APP_TEST_SANITIZED)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no ulimit -v to limit the address space with";
#endif
    TempDir one, limited;
    writeScene(one.path);
    writeScene(limited.path);
    FakeViewer viewer;
    // The reference picture: one thread and no limit on memory.
    ASSERT_EQ(runProgram(landscapeBinary(), one.path, {}, withThreads(viewer, "1")).status, 0);
    // The shell sets the limit, in units of 1024 bytes, and exec then puts the program in the
    // shell's place, so the status is the program's own. $0 is the argument after the command
    // text, here the binary's path. At the common 8 MB of stack per thread, 200 threads would want
    // about 1.6 GB.
    const RunResult run = runProgram("/bin/sh", limited.path,
                                     {"-c", "ulimit -v 400000 && exec \"$0\"", landscapeBinary()},
                                     withThreads(viewer, "200"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FullOutput + ClosingOk);
    EXPECT_EQ(readFile(one.path / "teos.bmp"), readFile(limited.path / "teos.bmp"));
#endif
}

// Standard error after the run's lines, without the prompt that a program
// owning its console window (as a test's child may under wine) adds there.
std::string hints(const RunResult& run) {
    const std::string prompt = "     Press enter to close this program\n";
    const std::string& e = run.errors;
    // The size is compared first because the subtraction is unsigned and would wrap on a text
    // shorter than the prompt. Only a prompt at the very end is cut off.
    if (e.size() >= prompt.size() &&
        e.compare(e.size() - prompt.size(), prompt.size(), prompt) == 0)
        return e.substr(0, e.size() - prompt.size());
    return e;
}

// Expected when the height map or the whole img folder is missing. A single missing image among
// others gets no such hint, as the third case below shows.
const std::string NoSceneHint =
    "There is no scene in this folder (malli.bmp or malli.png, and the images in img/). Make one "
    "with\n"
    "`scenegen --out DIR --seed 1` and run landscape in DIR; landscape --help says more.\n";

// Where the inputs cannot be used, the console shows the reader's line as
// before, and standard error says what to do about it.
TEST(Program, InputsThatCannotBeUsedGetAHint) {
    // Each case spoils a fresh copy of the good scene. line is the console's error without its
    // newline; an empty hint means that standard error must say nothing.
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& dir);
        std::string line;
        std::string hint;
    };
    const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\xc0\0\0\0\x80\x08\x02\0\0\0";
    // The length is given because the bytes contain zeros, and the 1 taken off is the terminator
    // that the literal adds. It is static so that the lambdas below can use it without a capture,
    // which they need to convert to plain function pointers.
    static const Bytes pngFile(png, png + sizeof png - 1);
    const Case cases[] = {
        {"empty folder",
         [](const fs::path& dir) {
             fs::remove(dir / "malli.bmp");
             fs::remove_all(dir / "img");
         },
         "Couldn't open malli.bmp!", NoSceneHint},
        {"no surface images", [](const fs::path& dir) { fs::remove_all(dir / "img"); },
         "Couldn't open file img/rock.bmp!", NoSceneHint},
        {"one surface image missing", [](const fs::path& dir) { fs::remove(dir / "img/snow.bmp"); },
         "Couldn't open file img/snow.bmp!", ""},
        {"height map is a PNG", [](const fs::path& dir) { writeFile(dir / "malli.bmp", pngFile); },
         "Couldn't read malli.bmp: the file is not a bitmap (it does not start with \"BM\")!", ""},
        {"surface image of 8 bits",
         [](const fs::path& dir) {
             BitmapFormat grey;
             grey.width = grey.height = 256;
             grey.bitsPerPixel = 8;
             // No pixels are given, as the case turns on the bit depth alone.
             writeFile(dir / "img/rock.bmp", makeBitmap(grey, {}));
         },
         "Bitmap format 8 bits per pixel not supported!",
         "img/rock.bmp has 8 bits per pixel: save it as a 24-bit bitmap\n"},
        {"height map of 8 bits",
         [](const fs::path& dir) {
             BitmapFormat grey;
             grey.width = 192;
             grey.height = 128;
             grey.bitsPerPixel = 8;
             writeFile(dir / "malli.bmp", makeBitmap(grey, {}));
         },
         "Bitmap format 8 bits per pixel not supported!",
         "malli.bmp has 8 bits per pixel: save it as a 24-bit bitmap, or give a grey image as "
         "malli.png (8 or 16 bits, any size)\n"},
        // A fine scene's files are read all at once; the first of them in
        // their order that fails is told, and only it.
        {"fine heights and a surface image spoilt",
         [](const fs::path& dir) {
             // Both files are unusable, yet only the height map is named. The good malli.bmp
             // beside it does not step in, which the hint says.
             writeFile(dir / "malli.png", pngFile);
             fs::remove(dir / "img/rock.bmp");
         },
         "Couldn't read malli.png: the file is too short to hold its header!",
         "Using malli.png; malli.bmp is left unread\n"},
        {"fine scene with two surface images spoilt",
         [](const fs::path& dir) {
             // The fine scene's images are made by scenegen on top of the plain ones. An ASSERT
             // here leaves only the lambda; the test itself goes on to its own checks.
             ASSERT_EQ(runProgram(scenegenBinary(), dir,
                                  {"--out", ".", "--seed", "2", "--map-size", "64x64",
                                   "--image-size", "32x32"})
                           .status,
                       0);
             // Snow comes before the mask in the order of SurfaceFiles, so the missing snow image
             // is told and the spoilt mask is not. Both forms of it are removed, or the .bmp from
             // writeScene would still be there to find.
             writeFile(dir / "img/mix_mask.png", pngFile);
             fs::remove(dir / "img/snow.png");
             fs::remove(dir / "img/snow.bmp");
         },
         "Couldn't open file img/snow.bmp!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeScene(dir.path);
        c.spoil(dir.path);
        // A PATH that leads nowhere keeps a real viewer from opening on the machine that runs the
        // tests.
        const RunResult run = runProgram(landscapeBinary(), dir.path, {}, {"PATH=/nonexistent"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, LoadingLine + c.line + "\n");
        EXPECT_EQ(hints(run), c.hint);
    }
}

// A height map cut short in its rows renders as before, the missing pixels
// white, and standard error says so.
TEST(Program, HeightMapCutShortRendersWithAWarning) {
    TempDir cut, padded;
    writeScene(cut.path);
    writeScene(padded.path);
    Bytes map = readFile(cut.path / "malli.bmp");
    // A row takes 192 * 3 = 576 bytes and needs no padding, being a multiple of 4. What stays is
    // the 54 bytes of headers, 100 whole rows and 10 bytes of the next: 57664 of 73782 bytes.
    map.resize(54 + 100 * 576 + 10);
    writeFile(cut.path / "malli.bmp", map);
    // Grows the cut map back to full size with 255, which is white. It must follow the writing of
    // the cut file, since both come from the same buffer.
    map.resize(54 + 128 * 576, 255);
    writeFile(padded.path / "malli.bmp", map);
    const RunResult run = runProgram(landscapeBinary(), cut.path, {}, {"PATH=/nonexistent"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FullOutput + ClosingOk);
    // 28 rows less the 10 bytes that are there: 16118 bytes missing. The row begun does not count
    // as whole.
    EXPECT_EQ(
        run.errors,
        "Warning: malli.bmp is cut short: " + std::to_string(28 * 576 - 10) +
            " bytes of its pixel rows are missing (rows whole: 100 of 128); they read as white\n");
    const RunResult whole = runProgram(landscapeBinary(), padded.path, {}, {"PATH=/nonexistent"});
    EXPECT_EQ(whole.errors, "");
    EXPECT_EQ(readFile(cut.path / "teos.bmp"), readFile(padded.path / "teos.bmp"));
}

// A LANDSCAPE_THREADS that is no thread count is warned about; the run goes
// on on every core with the same picture.
TEST(Program, ThreadSettingThatIsNoCountIsWarnedAbout) {
    TempDir reference;
    writeScene(reference.path);
    FakeViewer viewer;
    // Set but empty is as good as unset.
    ASSERT_EQ(runProgram(landscapeBinary(), reference.path, {}, withThreads(viewer, "")).errors,
              "");
    // Just below and just above the range, a word, a number with a letter after it and one with a
    // space before it: the whole text has to be the number.
    for (const char* setting : {"0", "257", "four", "2x", " 3"}) {
        SCOPED_TRACE(setting);
        TempDir dir;
        writeScene(dir.path);
        const RunResult run =
            runProgram(landscapeBinary(), dir.path, {}, withThreads(viewer, setting));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, FullOutput + ClosingOk);
        // Only the start is compared, up to the open bracket; what the message says after it is
        // not checked.
        EXPECT_EQ(run.errors.rfind(std::string("Warning: LANDSCAPE_THREADS=") + setting +
                                       " is not a whole number from 1 to 256; every core works (",
                                   0),
                  0u)
            << run.errors;
        EXPECT_EQ(readFile(dir.path / "teos.bmp"), readFile(reference.path / "teos.bmp"));
    }
}

TEST(Program, MissingHeightMapEndsTheRun) {
    TempDir dir;
    writeScene(dir.path);
    fs::remove(dir.path / "malli.bmp");
    const RunResult run = runProgram(landscapeBinary(), dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, LoadingLine + "Couldn't open malli.bmp!\n");
    EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
}

TEST(Program, EachMissingSurfaceImageEndsTheRunNamingIt) {
    // Every image is removed once, each time from a new folder, so that the one missing file is
    // the only fault the run can name.
    for (const char* name : SurfaceFiles) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeScene(dir.path);
        fs::remove(dir.path / name);
        const RunResult run = runProgram(landscapeBinary(), dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, LoadingLine + "Couldn't open file " + name + "!\n");
        EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
    }
}

TEST(Program, SurfaceImageOfTheWrongSizeEndsTheRun) {
    TempDir dir;
    writeScene(dir.path);
    writeFile(dir.path / "img/mix_mask.bmp",
              plainBitmap24(100, 50, uniformPixels(100, 50, 1, 2, 3)));
    const RunResult run = runProgram(landscapeBinary(), dir.path);
    EXPECT_EQ(run.status, 1);
    // An ASSERT, because the line below cuts off the length of this text and would throw on a
    // shorter output.
    ASSERT_EQ(run.output.rfind(LoadingLine, 0), 0u);
    const std::string rest = run.output.substr(LoadingLine.size());
    EXPECT_NE(rest.find("img/mix_mask.bmp"), std::string::npos) << rest;
    EXPECT_NE(rest.find("100"), std::string::npos) << rest;
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "one line: " << rest;
}

// A folder in the picture's place, or a full disk: the failure is printed,
// the viewer is not asked to show a picture that is not there, the status is 1.
TEST(Program, PictureThatCannotBeCreatedOrWritten) {
    struct Case {
        const char* name;
        void (*block)(const fs::path&);
        const char* line;
        bool needsDevFull;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); },
         "Couldn't create teos.bmp!\n", false},
        {"full disk", [](const fs::path& p) { fs::create_symlink("/dev/full", p); },
         "Couldn't write teos.bmp!\n", true},
    };
    const bool haveDevFull = fs::exists("/dev/full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves out this one case, not the test. The skip is reported after the loop, when the
        // other case has been checked.
        if (c.needsDevFull && !haveDevFull) continue;
        TempDir dir;
        writeScene(dir.path);
        c.block(dir.path / "teos.bmp");
        FakeViewer viewer;
        const RunResult run = runProgram(landscapeBinary(), dir.path, {}, viewer.env());
        EXPECT_EQ(run.status, 1);
        // The failure comes at the last step, so all the progress lines are printed before it.
        EXPECT_EQ(run.output, FullOutput + c.line + ClosingPrompt);
        // The program does not wait for its viewer, so one started by mistake gets a moment to
        // leave its note before the log is looked for.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(viewer.log));
    }
    if (!haveDevFull)
        GTEST_SKIP() << "full disk case: this system has no /dev/full to stand for one";
}

TEST(Program, MissingViewerIsNotAnError) {
    TempDir dir, emptyBin;
    writeScene(dir.path);
    // The only folder on PATH is empty, so no viewer can be found; the picture is saved all the
    // same and the run counts as a success.
    const RunResult run =
        runProgram(landscapeBinary(), dir.path, {}, {"PATH=" + emptyBin.path.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FullOutput + ClosingOk);
}

}  // namespace

// Height maps as image editors write them render the same picture as the
// plain file of the same heights.
TEST(Program, HeightMapVariantsRenderTheSamePicture) {
    Bytes picture;  // grey heights, top row first
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 192; ++x) {
            // Values from 100 to 196 that differ along both axes: (1, 0) gives 107 and (0, 1)
            // gives 103. Rows read upside down or pixels out of step would therefore change the
            // picture.
            const auto v = static_cast<std::uint8_t>((x * 7 + y * 3) % 97 + 100);
            picture.insert(picture.end(), {v, v, v});
        }
    struct Variant {
        const char* name;
        BitmapFormat format;
    };
    BitmapFormat plain;
    plain.width = 192;
    plain.height = 128;
    // Each variant starts as a copy of the plain format and changes one property, so a failure
    // points at that property.
    BitmapFormat v5 = plain;
    v5.infoHeaderBytes = 124;
    BitmapFormat topDown = plain;
    topDown.topDown = true;
    BitmapFormat deep = plain;
    deep.bitsPerPixel = 32;
    const Variant variants[] = {{"124-byte header", v5}, {"top-down", topDown}, {"32-bit", deep}};

    TempDir reference;
    writeScene(reference.path);
    writeFile(reference.path / "malli.bmp", makeBitmap(plain, picture));
    ASSERT_EQ(runProgram(landscapeBinary(), reference.path, {}, {"PATH=/nonexistent"}).status, 0);
    const Bytes expected = readFile(reference.path / "teos.bmp");
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        TempDir dir;
        writeScene(dir.path);
        writeFile(dir.path / "malli.bmp", makeBitmap(v.format, picture));
        const RunResult run = runProgram(landscapeBinary(), dir.path, {}, {"PATH=/nonexistent"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, FullOutput + ClosingOk);
        EXPECT_EQ(readFile(dir.path / "teos.bmp"), expected);
    }
}

// A refused input ends the run with the reader's line and status 1.
TEST(Program, RefusedInputsEndTheRun) {
    struct Case {
        const char* file;
        BitmapFormat format;
        const char* mustName;
    };
    BitmapFormat eightBit;
    eightBit.width = 192;
    eightBit.height = 128;
    eightBit.bitsPerPixel = 8;
    BitmapFormat wrongSize;
    wrongSize.width = 100;
    wrongSize.height = 100;
    // The size is the right one for a surface image, so that the compression alone is the reason
    // to refuse it.
    BitmapFormat compressed;
    compressed.width = 256;
    compressed.height = 256;
    compressed.bitsPerPixel = 24;
    compressed.compression = 1;
    const Case cases[] = {
        {"malli.bmp", eightBit, "8 bits per pixel"},
        {"malli.bmp", wrongSize, "malli.bmp"},
        {"img/snow.bmp", compressed, "img/snow.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        writeScene(dir.path);
        // Three bytes for each pixel of the case's own size. The grey value does not matter, as
        // the file is refused.
        const Bytes pixels(3 * c.format.width * c.format.height, 90);
        writeFile(dir.path / c.file, makeBitmap(c.format, pixels));
        const RunResult run = runProgram(landscapeBinary(), dir.path);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.output.rfind(LoadingLine, 0), 0u) << run.output;
        const std::string rest = run.output.substr(LoadingLine.size());
        EXPECT_NE(rest.find(c.mustName), std::string::npos) << rest;
        EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "one line: " << rest;
        EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
    }
}

// The finished pictures, pinned. A change to what the program writes shows
// here first; when it is meant (a fix), the new hash goes in with the change.
namespace {

TEST(GoldenPicture, DemoScene) {
    TempDir dir;
    // The scene comes from the generator, so a change to what scenegen makes from seed 1 moves
    // this hash as well as a change to the renderer.
    ASSERT_EQ(runProgram(scenegenBinary(), dir.path, {"--out", ".", "--seed", "1"}).status, 0);
    const RunResult run = runProgram(landscapeBinary(), dir.path, {}, {"PATH=/nonexistent"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FullOutput + ClosingOk);
    EXPECT_EQ(sha256Hex(readFile(dir.path / "teos.bmp")),
              "38dc425504699de8b08cd53f322e377994c68c8792a7dee3a3c41749f69420d1");
}

// Shared by two tests: the scene with plain 24-bit surfaces and the same scene with 32-bit ones
// must give one picture.
const char* const RidgeSceneSha256 =
    "fc64bd76faa0224fa296ea2e798696ce037b99f67d4829e5c1197517398ffc9d";

TEST(GoldenPicture, RidgeScene) {
    TempDir dir;
    writeScene(dir.path);
    const RunResult run = runProgram(landscapeBinary(), dir.path, {}, {"PATH=/nonexistent"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(sha256Hex(readFile(dir.path / "teos.bmp")), RidgeSceneSha256);
}

// The same scene with every surface image stored as 32-bit bit-field pixels
// (as image editors write them) draws the same pinned picture.
TEST(GoldenPicture, RidgeSceneFrom32BitSurfaces) {
    TempDir dir;
    writeScene(dir.path);
    BitmapFormat deep;
    deep.width = 256;
    deep.height = 256;
    deep.bitsPerPixel = 32;
    deep.compression = 3;
    // None of the masks covers the lowest byte, so a reader that assumed a fixed place for each
    // colour instead of using the masks would mix up the channels.
    deep.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};  // not the usual byte order
    for (const char* name : SurfaceFiles) {
        const Bytes plain = readFile(dir.path / name);
        Bytes picture;  // top row first, from the bottom-up plain rows
        // The plain file stores its bottom row first, so its row 255 is the picture's top row and
        // has to be taken first.
        for (int row = 255; row >= 0; --row)
            for (int x = 0; x < 256; ++x) {
                // 54 bytes of headers, then rows of 768 bytes without padding. The top left pixel,
                // row 255 and x 0, is at 54 + 3 * 65280 = 195894.
                const std::size_t at = 54 + 3 * (256 * static_cast<std::size_t>(row) + x);
                // A 24-bit bitmap stores blue, green, red; the three are turned round into the
                // red, green, blue order of the picture.
                picture.insert(picture.end(), {plain[at + 2], plain[at + 1], plain[at]});
            }
        writeFile(dir.path / name, makeBitmap(deep, picture));
    }
    const RunResult run = runProgram(landscapeBinary(), dir.path, {}, {"PATH=/nonexistent"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FullOutput + ClosingOk);
    EXPECT_EQ(sha256Hex(readFile(dir.path / "teos.bmp")), RidgeSceneSha256);
}

}  // namespace
