// The settings as a user writes them: options, view.txt, both together, and
// the one line that a wrong setting gets.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Args = std::vector<std::string>;

// Runs the parser as a program start would: argv[0] is a program name and the arguments begin at
// argv[1]. The pointers point into the strings of args, so args has to outlive the call. No null
// pointer ends the array, so the count passed is its only bound. A file of nullopt stands for no
// view.txt, which is a different input from an empty one.
SettingsResult settings(const Args& args, const std::optional<std::string>& file = std::nullopt) {
    std::vector<const char*> argv{"landscape"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return settingsFor(static_cast<int>(argv.size()), argv.data(), file);
}

// Names the row in a failure message. Each argument gets its own brackets, so empty ones and ones
// with spaces stay visible: {"--eye=4 5 6"} without a file gives "args: [--eye=4 5 6] no
// view.txt".
std::string describe(const Args& args, const std::optional<std::string>& file) {
    std::string text = "args:";
    for (const std::string& arg : args) text += " [" + arg + "]";
    return text + (file ? " view.txt: [" + *file + "]" : " no view.txt");
}

// The check is not fatal, so a comparison goes on and reports the other vectors too. Failures from
// all callers point at this line, so the text in what tells which vector was meant.
void expectSameVec(Vec3 expected, Vec3 actual, const char* what) {
    EXPECT_TRUE(sameVec(expected, actual))
        << what << ": " << actual.x << " " << actual.y << " " << actual.z << ", expected "
        << expected.x << " " << expected.y << " " << expected.z;
}

// Compares field by field without stopping, so one run lists all the differences. The eye, the
// look-at point and the fov are compared even when pinhole is false: a scene on the classic plane
// must still hold their defaults. The fov is compared exactly, so a row has to give the very float
// that parsing yields.
void expectScene(const Scene& expected, const Scene& actual) {
    EXPECT_EQ(expected.width, actual.width);
    EXPECT_EQ(expected.height, actual.height);
    EXPECT_EQ(expected.output, actual.output);
    EXPECT_EQ(expected.pinhole, actual.pinhole);
    expectSameVec(expected.eye, actual.eye, "eye");
    expectSameVec(expected.lookAt, actual.lookAt, "look-at");
    EXPECT_EQ(expected.fov, actual.fov);
    expectSameVec(expected.sun, actual.sun, "sun");
}

// These flags tell that a setting was given, by either source. The scene alone can't show it,
// since a given value may equal the default.
void expectGiven(const GivenSettings& expected, const GivenSettings& actual) {
    EXPECT_EQ(expected.size, actual.size);
    EXPECT_EQ(expected.output, actual.output);
    EXPECT_EQ(expected.eye, actual.eye);
    EXPECT_EQ(expected.lookAt, actual.lookAt);
    EXPECT_EQ(expected.fov, actual.fov);
    EXPECT_EQ(expected.sun, actual.sun);
}

TEST(Settings, NoneGivenIsTheClassicScene) {
    // No file, an empty file and a file of only a comment and blank lines, one of them with a
    // carriage return, must all count as nothing given.
    for (const std::optional<std::string>& file :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("# nothing yet\n\n   \r\n")}) {
        const SettingsResult result = settings({}, file);
        // A refused result says nothing useful about its scene, so the test ends here and prints
        // the error instead of a list of differing fields.
        ASSERT_EQ(result.outcome, SettingsOutcome::Render) << result.error;
        EXPECT_TRUE(isClassic(result.scene));
        expectScene(Scene{}, result.scene);
        // The very constant, not a normalised copy of it.
        expectSameVec(LightDirection, result.scene.sun, "sun");
        expectSameVec(EyePoint, result.scene.eye, "eye");
        expectGiven({}, result.given);
        EXPECT_FALSE(result.literal);
        EXPECT_TRUE(result.warnings.empty());
    }
}

// Designated initialisers leave unnamed members at their defaults, so a row names only what its
// settings change, and the comparison also proves that the rest stayed untouched. An empty {} for
// file means no view.txt.
struct GoodCase {
    Args args;
    std::optional<std::string> file;
    Scene scene;
    GivenSettings given;
};

// Some expected values are worked out from the input. "--sun 0 3 4" has length 5, so the scene
// holds 0, 0.6, 0.8. "0016x040" is read as decimal despite the leading zeros: 16 by 40, where
// octal would make the second side 32. "2e1" and ".25" show that exponents and a missing leading
// digit are accepted.
TEST(Settings, GoodSettingsSetTheScene) {
    const GoodCase cases[] = {
        {{"--size", "1200x800"}, {}, {.width = 1200, .height = 800}, {.size = true}},
        {{"--size=16x16384"}, {}, {.width = 16, .height = 16384}, {.size = true}},
        {{"--size", "0016x040"}, {}, {.width = 16, .height = 40}, {.size = true}},
        {{"--out", "pics/View.PNG"}, {}, {.output = "pics/View.PNG"}, {.output = true}},
        {{"--out=my picture.Bmp"}, {}, {.output = "my picture.Bmp"}, {.output = true}},
        // Any one of eye, look-at and fov makes a pinhole, the others default.
        {{"--fov", "40"}, {}, {.pinhole = true, .eye = DefaultEye, .fov = 40.0f}, {.fov = true}},
        {{"--fov", "1"}, {}, {.pinhole = true, .fov = 1.0f}, {.fov = true}},
        {{"--fov=179"}, {}, {.pinhole = true, .fov = 179.0f}, {.fov = true}},
        {{"--eye", "-1.5", "2e1", ".25"},
         {},
         {.pinhole = true, .eye = {-1.5f, 20.0f, 0.25f}},
         {.eye = true}},
        {{"--look-at", "1", "2", "3"},
         {},
         {.pinhole = true, .eye = DefaultEye, .lookAt = {1.0f, 2.0f, 3.0f}},
         {.lookAt = true}},
        {{"--eye=4 5 6"}, {}, {.pinhole = true, .eye = {4.0f, 5.0f, 6.0f}}, {.eye = true}},
        // A sun alone keeps the classic plane.
        {{"--sun", "0", "3", "4"}, {}, {.sun = {0.0f, 0.6f, 0.8f}}, {.sun = true}},
        {{}, "sun = 0 0 -2\n", {.sun = {0.0f, 0.0f, -1.0f}}, {.sun = true}},
        {{}, "fov = 50\n", {.pinhole = true, .fov = 50.0f}, {.fov = true}},
        // The command line wins over view.txt; each keeps what the other leaves.
        {{"--fov", "30"},
         "fov = 50\nsize = 800x600\n",
         {.width = 800, .height = 600, .pinhole = true, .fov = 30.0f},
         {.size = true, .fov = true}},
        {{"--look-at", "4", "5", "6"},
         "eye = 1 2 3\nlook_at = 7 8 9\n",
         {.pinhole = true, .eye = {1.0f, 2.0f, 3.0f}, .lookAt = {4.0f, 5.0f, 6.0f}},
         {.eye = true, .lookAt = true}},
        {{"--size", "64x32"}, "size = 800x600", {.width = 64, .height = 32}, {.size = true}},
        // The last of a setting given twice counts.
        {{"--fov", "30", "--fov", "60"},
         "fov = 10\nfov = 20\n",
         {.pinhole = true, .fov = 60.0f},
         {.fov = true}},
        // Comments, blank lines, CRLF, tabs, any spacing around "=", a byte
        // order mark and no newline at the end.
        {{},
         "\xEF\xBB\xBF# my view\r\n\r\n  eye=1 2 3   # from the west\r\n\tfov\t=\t20\t\r\n"
         "   \r\n#size = 20x20\r\nsize = 32x16",
         {.width = 32, .height = 16, .pinhole = true, .eye = {1.0f, 2.0f, 3.0f}, .fov = 20.0f},
         {.size = true, .eye = true, .fov = true}},
        {{},
         "look_at =   1   2   3#end",
         {.pinhole = true, .lookAt = {1.0f, 2.0f, 3.0f}},
         {.lookAt = true}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(describe(c.args, c.file));
        const SettingsResult result = settings(c.args, c.file);
        // ASSERT leaves the whole test, so the rows after the first refused one are not run. The
        // trace above names the row.
        ASSERT_EQ(result.outcome, SettingsOutcome::Render) << result.error;
        expectScene(c.scene, result.scene);
        expectGiven(c.given, result.given);
        EXPECT_FALSE(result.literal);
        // No row holds an unknown argument, so a warning here would mean that a value was not
        // taken by its option, such as the last number of "--look-at 1 2 3".
        EXPECT_TRUE(result.warnings.empty());
    }
}

// The flag is kept in the result and not in the scene, so the scene still counts as classic with
// --literal given. The last call checks that the flag is also seen after an option that takes a
// value.
TEST(Settings, LiteralIsAFlagBesideTheScene) {
    const SettingsResult result = settings({"--literal"});
    ASSERT_EQ(result.outcome, SettingsOutcome::Render);
    EXPECT_TRUE(result.literal);
    EXPECT_TRUE(isClassic(result.scene));
    EXPECT_TRUE(settings({"--size", "64x64", "--literal"}).literal);
}

TEST(Settings, TheSunIsNormalisedInFloat) {
    const SettingsResult result = settings({"--sun", "-15", "7", "5"});
    ASSERT_EQ(result.outcome, SettingsOutcome::Render);
    // The squares are 225 + 49 + 25 = 299, so the length is about 17.29 and x becomes -15 / 17.29,
    // about -0.867. The division is done in float here too. The written-out numbers below do not
    // depend on this arithmetic, so a mistake made on both sides would still show.
    const float length = std::sqrt(299.0f);
    expectSameVec({-15.0f / length, 7.0f / length, 5.0f / length}, result.scene.sun, "sun");
    EXPECT_NEAR(result.scene.sun.x, -0.8674724f, 1e-7f);
    EXPECT_NEAR(result.scene.sun.y, 0.40482044f, 1e-7f);
    EXPECT_NEAR(result.scene.sun.z, 0.28915748f, 1e-7f);
    // A sun must not switch the scene to the pinhole view, as eye, look-at and fov do.
    EXPECT_FALSE(result.scene.pinhole);
    // Other settings leave the classic sun as it is.
    expectSameVec(LightDirection, settings({"--fov", "40", "--size", "64x64"}).scene.sun, "sun");
}

// The error is the complete text, compared for equality, so any change of wording in the messages
// has to be made here as well.
struct BadCase {
    Args args;
    std::optional<std::string> file;
    std::string error;
};

// An error starts with the setting at fault. An option appears as typed, its values joined by
// spaces, and "--fov=179.5" keeps its equals sign. A line of the file is named by its number,
// counted from 1 with blank and comment lines included, and tidied: "  fov=200  # too wide" on the
// second line becomes "view.txt:2: fov = 200". Lines that are no setting at all are put in quotes
// instead.
TEST(Settings, EachWrongSettingGetsOneLine) {
    // This ending is for text that isn't two plain whole numbers around a small x: a sign, a
    // fraction, a capital X, spaces, a missing side or a third one.
    const std::string sizeForm = ": a size is written WxH, as 1200x800";
    // This ending is for sizes of the right form but out of range. "0x400" belongs here, as it is
    // read as the sides 0 and 400 and not as a hexadecimal number. So does "99999999999x400",
    // whose first side doesn't fit in 32 bits: overflow has to end as out of range and must not
    // wrap round to a side that passes.
    const std::string sides = ": each side must be 16 to 16384";
    const std::string fov = ": the field of view must be 1 to 179 degrees";
    // The defaults take part in this check. "--eye 97.5 0 80" fails because that is the default
    // point looked at, and "--look-at 128 128 192" because that is the default eye. So the check
    // can only be made once both sources are merged. A command line option is named before a line
    // of the file, and within one source the later setting is.
    const std::string same = ": the eye must not be the point looked at";
    // Values are collected up to the next option, so "--eye 1 2 --fov 40" is reported as "--eye 1
    // 2", yet a leading minus alone does not end them: "--fov -72" fails on its range. The sun's
    // limits come from float arithmetic. The square of 1e-30 is below the smallest float and
    // becomes 0, which leaves no length, while the square of 3e38 overflows to infinity, which
    // leaves nothing to divide by.
    const BadCase cases[] = {
        {{"--fov", "200"}, {}, "--fov 200" + fov},
        {{"--fov", "0.5"}, {}, "--fov 0.5" + fov},
        {{"--fov=179.5"}, {}, "--fov=179.5" + fov},
        {{"--fov", "-72"}, {}, "--fov -72" + fov},
        {{}, "# view\n\nfov = 200\n", "view.txt:3: fov = 200" + fov},
        {{}, "\r\n  fov=200  # too wide\r\n", "view.txt:2: fov = 200" + fov},
        // Numbers written in full, finite, in float range.
        {{"--fov", "nan"}, {}, "--fov nan: \"nan\" is not a number"},
        {{"--fov", "inf"}, {}, "--fov inf: \"inf\" is not a number"},
        {{"--fov", "3x"}, {}, "--fov 3x: \"3x\" is not a number"},
        {{"--fov", "72,5"}, {}, "--fov 72,5: \"72,5\" is not a number"},
        {{"--fov", "1e50"}, {}, "--fov 1e50: \"1e50\" is not a number"},
        {{"--fov", ""}, {}, "--fov : \"\" is not a number"},
        {{"--eye", "1", "inf", "3"}, {}, "--eye 1 inf 3: \"inf\" is not a number"},
        {{"--sun", "1", "2", "three"}, {}, "--sun 1 2 three: \"three\" is not a number"},
        {{}, "look_at = 1 2 x\n", "view.txt:1: look_at = 1 2 x: \"x\" is not a number"},
        // Values missing, short or too many.
        {{"--eye", "1", "2"}, {}, "--eye 1 2: needs three numbers"},
        {{"--eye", "1", "2", "--fov", "40"}, {}, "--eye 1 2: needs three numbers"},
        {{"--eye=1 2 3 4"}, {}, "--eye=1 2 3 4: needs three numbers"},
        {{"--fov", "40", "--look-at"}, {}, "--look-at: needs three numbers"},
        {{"--fov"}, {}, "--fov: needs a number"},
        {{"--fov", "--size", "64x64"}, {}, "--fov: needs a number"},
        {{"--size"}, {}, "--size: needs a size WxH, as 1200x800"},
        {{"--out"}, {}, "--out: needs a file name"},
        {{"--out="}, {}, "--out=: needs a file name"},
        {{}, "eye = 1 2 3 4\n", "view.txt:1: eye = 1 2 3 4: needs three numbers"},
        {{}, "fov = 40 50\n", "view.txt:1: fov = 40 50: needs one number"},
        // Sizes.
        {{"--size", "10x10"}, {}, "--size 10x10" + sides},
        {{"--size", "15x400"}, {}, "--size 15x400" + sides},
        {{"--size", "600x16385"}, {}, "--size 600x16385" + sides},
        {{"--size", "0x400"}, {}, "--size 0x400" + sides},
        {{"--size", "99999999999x400"}, {}, "--size 99999999999x400" + sides},
        {{"--size", "600"}, {}, "--size 600" + sizeForm},
        {{"--size", "600x"}, {}, "--size 600x" + sizeForm},
        {{"--size", "x400"}, {}, "--size x400" + sizeForm},
        {{"--size", "-600x400"}, {}, "--size -600x400" + sizeForm},
        {{"--size", "+600x400"}, {}, "--size +600x400" + sizeForm},
        {{"--size", "600x400x2"}, {}, "--size 600x400x2" + sizeForm},
        {{"--size", "600.5x400"}, {}, "--size 600.5x400" + sizeForm},
        {{"--size", "600X400"}, {}, "--size 600X400" + sizeForm},
        {{}, "size = 600 x 400\n", "view.txt:1: size = 600 x 400" + sizeForm},
        // The sun's direction.
        {{"--sun", "0", "0", "0"},
         {},
         "--sun 0 0 0: the direction to the sun must have a length above 0"},
        {{"--sun", "1e-30", "0", "-0"},
         {},
         "--sun 1e-30 0 -0: the direction to the sun must have a length above 0"},
        {{"--sun", "3e38", "3e38", "0"},
         {},
         "--sun 3e38 3e38 0: the direction to the sun is too long to normalise"},
        {{},
         "sun = 0 0 0",
         "view.txt:1: sun = 0 0 0: the direction to the sun must have a length above 0"},
        // The picture's file.
        {{"--out", "teos.jpg"}, {}, "--out teos.jpg: the picture is written as .bmp or .png"},
        {{"--out", "teos"}, {}, "--out teos: the picture is written as .bmp or .png"},
        {{"--out", ".png"}, {}, "--out .png: the picture is written as .bmp or .png"},
        {{"--out", "teos.bmp.txt"},
         {},
         "--out teos.bmp.txt: the picture is written as .bmp or .png"},
        // Lines of view.txt that are no setting.
        {{},
         "eye = 1 2 3\neyes = 1 2 3\n",
         "view.txt:2: \"eyes = 1 2 3\": unknown setting (eye, look_at, fov, sun, size)"},
        {{},
         "out = x.png",
         "view.txt:1: \"out = x.png\": unknown setting (eye, look_at, fov, sun, size)"},
        {{},
         "look-at = 1 2 3  # as on the command line",
         "view.txt:1: \"look-at = 1 2 3\": unknown setting (eye, look_at, fov, sun, size)"},
        {{}, "# a\n\n\neye 1 2 3\n", "view.txt:4: \"eye 1 2 3\": a setting is written key = value"},
        {{}, "fov =\n", "view.txt:1: \"fov =\": a setting is written key = value"},
        {{}, "= 40\n", "view.txt:1: \"= 40\": a setting is written key = value"},
        // The eye on the point looked at, after both sources: the later is named.
        {{"--eye", "97.5", "0", "80"}, {}, "--eye 97.5 0 80" + same},
        {{"--look-at", "128", "128", "192"}, {}, "--look-at 128 128 192" + same},
        {{"--look-at", "1", "2", "3"}, "eye = 1 2 3\n", "--look-at 1 2 3" + same},
        {{"--eye", "1", "2", "3"}, "look_at = 1 2 3\n", "--eye 1 2 3" + same},
        {{}, "eye = 1 2 3\nlook_at = 1 2 3\n", "view.txt:2: look_at = 1 2 3" + same},
        {{"--look-at", "1", "2", "3", "--eye", "1", "2", "3"}, {}, "--eye 1 2 3" + same},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(describe(c.args, c.file));
        const SettingsResult result = settings(c.args, c.file);
        // These checks don't stop the loop, so a single run shows all the rows whose message
        // differs.
        EXPECT_EQ(result.outcome, SettingsOutcome::Refused);
        EXPECT_EQ(result.error, c.error);
        // A warning beside the error would give the user more than the one line.
        EXPECT_TRUE(result.warnings.empty());
    }
}

// Help wins over version even when it comes later, and both win over wrong settings, unknown
// arguments and a faulty view.txt. In "--fov --help" the second word is not taken as the value of
// the first.
TEST(Settings, HelpAndVersionAnswerBeforeAnythingElse) {
    struct Case {
        Args args;
        std::optional<std::string> file;
        SettingsOutcome outcome;
    };
    // The last row holds near misses. None of them is the exact option, so they count as unknown
    // arguments and the run goes on to render.
    const Case cases[] = {
        {{"-h"}, {}, SettingsOutcome::Help},
        {{"--help"}, {}, SettingsOutcome::Help},
        {{"--version", "-h"}, {}, SettingsOutcome::Help},
        {{"--fov", "--help"}, {}, SettingsOutcome::Help},
        {{"--fov", "200", "--frobnicate", "--help"}, "eyes = 1", SettingsOutcome::Help},
        {{"--version"}, {}, SettingsOutcome::Version},
        {{"--size", "1x1", "--version"}, "eye 1 2 3", SettingsOutcome::Version},
        {{"--help=no", "-help", "version"}, {}, SettingsOutcome::Render},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args, c.file));
        const SettingsResult result = settings(c.args, c.file);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.error, "");
        // The near misses are warned about, so only the help and version rows must be free of
        // warnings.
        if (c.outcome != SettingsOutcome::Render) {
            EXPECT_TRUE(result.warnings.empty());
        }
    }
}

// An unknown option takes no value with it, so "-o" and "x.bmp" get a warning each. The valid
// "--fov 40" in the midst of them must still be taken, and must win over the 20 in the file.
TEST(Settings, UnknownArgumentsAreWarnedAboutAndIgnored) {
    const SettingsResult result =
        settings({"--frobnicate", "-o", "x.bmp", "--fov", "40", "--help=no", "", "--literal=yes",
                  "--size:64x64", "version", "; rm -rf ."},
                 "fov = 20\n");
    ASSERT_EQ(result.outcome, SettingsOutcome::Render) << result.error;
    // One warning for each argument, in the order given. The empty argument is reported as well.
    const std::vector<std::string> expected = {
        "Warning: unknown argument \"--frobnicate\" ignored",
        "Warning: unknown argument \"-o\" ignored",
        "Warning: unknown argument \"x.bmp\" ignored",
        "Warning: unknown argument \"--help=no\" ignored",
        "Warning: unknown argument \"\" ignored",
        "Warning: unknown argument \"--literal=yes\" ignored",
        "Warning: unknown argument \"--size:64x64\" ignored",
        "Warning: unknown argument \"version\" ignored",
        "Warning: unknown argument \"; rm -rf .\" ignored",
    };
    EXPECT_EQ(result.warnings, expected);
    EXPECT_EQ(result.scene.fov, 40.0f);
    // "--literal=yes" is not the flag, so it must not switch the literal route on.
    EXPECT_FALSE(result.literal);
    // "--size:64x64" has a colon where a space or an equals sign belongs, so the width stays at
    // its default.
    EXPECT_EQ(result.scene.width, ImageWidth);
    // Values after a vector's three numbers are arguments of their own.
    EXPECT_EQ(settings({"--eye", "1", "2", "3", "4"}).warnings,
              std::vector<std::string>{"Warning: unknown argument \"4\" ignored"});
}

// A locale whose decimal mark is a comma changes nothing.
TEST(Settings, NumbersAreReadTheSameInEveryLocale) {
    // The text is copied because the pointer from setlocale may point to storage that the next
    // call overwrites.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* comma = nullptr;
    // Locale names differ between systems. A failed setlocale returns null and changes nothing,
    // and once one name has worked the others are not tried, so comma names the locale in force.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252"})
        if (!comma && std::setlocale(LC_ALL, name)) comma = name;
    // Nothing needs restoring on this way out, since no locale was set.
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma here";
    const SettingsResult dot = settings({"--fov", "72.5", "--eye", "1.5", "2", "3"});
    const SettingsResult commaText = settings({"--fov", "72,5"});
    // The locale belongs to the whole process. It is put back before the first ASSERT, which could
    // otherwise leave the test with the comma locale still set for the tests that follow.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(dot.outcome, SettingsOutcome::Render) << comma << ": " << dot.error;
    EXPECT_EQ(dot.scene.fov, 72.5f);
    EXPECT_EQ(dot.scene.eye.x, 1.5f);
    // Under such a locale strtof would read "72,5" as 72.5, so this fails if parsing comes to
    // depend on the locale.
    EXPECT_EQ(commaText.outcome, SettingsOutcome::Refused);
}

TEST(Settings, TheWorkingDirectorysViewFileIsRead) {
    TempDir dir;
    // Locals are destroyed in reverse order, so cwd ends before the folder it refers to.
    ScopedCwd cwd(dir.path);
    const char* const argv[] = {"landscape", "--size", "64x32"};
    // The folder has no view.txt yet. That is no error: the size alone applies and the classic
    // plane stays.
    SettingsResult result = settingsForWorkingDirectory(3, argv);
    ASSERT_EQ(result.outcome, SettingsOutcome::Render) << result.error;
    EXPECT_FALSE(result.scene.pinhole);
    EXPECT_EQ(result.scene.width, 64);

    // The file holds "fov=30" with a CRLF ending, so its bytes must come through to the parser
    // with the carriage return handled. The size from the command line has to survive beside it.
    writeFile(dir.path / "view.txt", Bytes{'f', 'o', 'v', '=', '3', '0', '\r', '\n'});
    result = settingsForWorkingDirectory(3, argv);
    ASSERT_EQ(result.outcome, SettingsOutcome::Render) << result.error;
    EXPECT_TRUE(result.scene.pinhole);
    EXPECT_EQ(result.scene.fov, 30.0f);
    EXPECT_EQ(result.scene.width, 64);

    // A view.txt that cannot be read refuses the run, but help still answers.
    std::filesystem::remove(dir.path / "view.txt");
    // A folder of that name exists but can't be read as a file, whichever user runs the test. A
    // file with its permissions taken away would still be readable by root.
    std::filesystem::create_directory(dir.path / "view.txt");
    result = settingsForWorkingDirectory(3, argv);
    EXPECT_EQ(result.outcome, SettingsOutcome::Refused);
    EXPECT_EQ(result.error, "view.txt: cannot be read");
    const char* const help[] = {"landscape", "--help"};
    EXPECT_EQ(settingsForWorkingDirectory(2, help).outcome, SettingsOutcome::Help);
}

}  // namespace
