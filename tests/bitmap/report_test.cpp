// How a report is printed, and the printing forms kept for callers that have
// nothing to add to a report.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/png.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The text that reached each of the two streams, kept apart so that a line sent to the wrong one
// shows.
struct Printed {
    std::string out;
    std::string err;
};

// Gives the report to printReport with string streams in place of the real ones.
// PrintWhatTheReportFormsSay takes the result as the expected text for the printing forms.
Printed printed(const FileReport& report) {
    std::ostringstream out, err;
    printReport(report, out, err);
    return {out.str(), err.str()};
}

TEST(PrintReport, WarningsFirstThenTheLineAndItsHint) {
    struct Case {
        const char* name;
        FileReport report;
        std::string out;
        std::string err;
    };
    // The failure's line is expected on out, while the warnings and the hint go to err, warnings
    // first. An empty report prints nothing, and an empty hint adds no blank line.
    const Case cases[] = {
        {"nothing to say", {}, "", ""},
        {"a line alone",
         {{}, Failure{"Couldn't open malli.bmp!", ""}},
         "Couldn't open malli.bmp!\n",
         ""},
        {"a line and its hint",
         {{}, Failure{"Couldn't create teos.bmp!", "Couldn't create teos.bmp: Is a directory"}},
         "Couldn't create teos.bmp!\n",
         "Couldn't create teos.bmp: Is a directory\n"},
        {"warnings alone",
         {{"Warning: a", "Warning: b"}, std::nullopt},
         "",
         "Warning: a\nWarning: b\n"},
        {"warnings before the failure's hint",
         {{"Warning: a"}, Failure{"b.bmp is 1 x 1 pixels, not 256 x 256!", "hint"}},
         "b.bmp is 1 x 1 pixels, not 256 x 256!\n",
         "Warning: a\nhint\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Printed p = printed(c.report);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.err, c.err);
    }
}

class PrintingForms : public testing::Test {
  protected:
    // cwd is built from dir.path, so dir has to be declared first; on destruction cwd goes before
    // dir.
    TempDir dir;
    ScopedCwd cwd{dir.path};

    // What a call printed on standard output and standard error.
    template <class Call>
    Printed run(Call&& call) {
        // Googletest allows one capture per stream at a time, so both are ended below before run
        // can be called again.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        call();
        Printed p;
        p.out = testing::internal::GetCapturedStdout();
        p.err = testing::internal::GetCapturedStderr();
        return p;
    }
};

// Each printing form prints just what its report form hands back.
TEST_F(PrintingForms, PrintWhatTheReportFormsSay) {
    // A file cannot be opened for writing where a folder has its name, so these two make the
    // writers fail.
    fs::create_directory("taken.bmp");
    fs::create_directory("taken.png");
    Bytes cut = plainBitmap24(192, 128, Bytes(3 * 192 * 128, 9));
    // A row of 192 pixels takes 3 x 192 = 576 bytes, already a multiple of 4, so it has no padding
    // and the cut file keeps 630 bytes.
    cut.resize(54 + 576);  // one row of 128
    writeFile("cut.bmp", cut);
    const Bytes pixels(3 * 4, 7);
    const std::vector<std::uint16_t> samples(4, 7);
    const std::vector<std::uint8_t> grey(4, 7);
    struct Case {
        const char* name;
        std::function<void()> printing;
        std::function<void(FileReport&)> reporting;
    };
    // The lambdas below hold these by reference, so they must outlive the table.
    std::uint32_t w = 0, h = 0;
    const Case cases[] = {
        {"loadHeightMap, missing", [] { loadHeightMap("none.bmp"); },
         [](FileReport& r) { loadHeightMap("none.bmp", "", r); }},
        {"loadHeightMap, cut short", [] { loadHeightMap("cut.bmp"); },
         [](FileReport& r) { loadHeightMap("cut.bmp", "", r); }},
        {"loadBitmap", [&] { loadBitmap("none.bmp", w, h); },
         [&](FileReport& r) { loadBitmap("none.bmp", w, h, r); }},
        {"loadGreyPng", [] { loadGreyPng("none.png"); },
         [](FileReport& r) { loadGreyPng("none.png", r); }},
        {"writeBitmap", [&] { writeBitmap("taken.bmp", pixels, 2, 2); },
         [&](FileReport& r) { writeBitmap("taken.bmp", pixels, 2, 2, r); }},
        {"writeGreyPng16", [&] { writeGreyPng16("taken.png", samples, 2, 2); },
         [&](FileReport& r) { writeGreyPng16("taken.png", samples, 2, 2, r); }},
        {"writeGreyPng8", [&] { writeGreyPng8("taken.png", grey, 2, 2); },
         [&](FileReport& r) { writeGreyPng8("taken.png", grey, 2, 2, r); }},
        {"writeRgbPng", [&] { writeRgbPng("taken.png", pixels, 2, 2, true); },
         [&](FileReport& r) { writeRgbPng("taken.png", pixels, 2, 2, true, r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileReport report;
        // The report form goes first and must print nothing itself. Both forms run in the same
        // folder, so the comparison needs the first call to leave the missing, cut and taken names
        // as they were.
        const Printed quiet = run([&] { c.reporting(report); });
        EXPECT_EQ(quiet.out + quiet.err, "");
        // Without this check a call that succeeded silently would pass, as both sides would then
        // be empty.
        EXPECT_TRUE(report.failure.has_value() || !report.warnings.empty());
        const Printed expected = printed(report);
        const Printed got = run(c.printing);
        EXPECT_EQ(got.out, expected.out);
        EXPECT_EQ(got.err, expected.err);
    }
}

}  // namespace
