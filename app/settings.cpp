/*
 * Builds one SettingsResult from the text of view.txt and the command line. Both readers find a
 * setting in SettingTable and hand its words to apply, which checks them and stores the values in
 * a shared Gathered. The file is read first, so an argument for the same setting overwrites its
 * value. The first error ends the reading and comes back as a Refused result. The check of the eye
 * against the look-at waits until both sources are read, since either may come from either one.
 */
#include "app/settings.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

enum class Key { Eye, LookAt, Fov, Sun, Size, Output };

// One row serves both sources. The count in words only limits how many following arguments
// readArguments collects; apply checks the number again, because view.txt and --name=value can
// bring more or fewer.
struct Setting {
    Key key;
    std::string_view option;
    std::string_view fileKey;  // empty: not a setting of view.txt
    std::size_t words;         // how many arguments the option takes
    std::string_view missing;  // what is wrong when no value is given
};

// In the order the error for an unknown key lists them.
constexpr Setting SettingTable[] = {
    {Key::Eye, "--eye", "eye", 3, "needs three numbers"},
    {Key::LookAt, "--look-at", "look_at", 3, "needs three numbers"},
    {Key::Fov, "--fov", "fov", 1, "needs a number"},
    {Key::Sun, "--sun", "sun", 3, "needs three numbers"},
    {Key::Size, "--size", "size", 1, "needs a size WxH, as 1200x800"},
    {Key::Output, "--out", "", 1, "needs a file name"},
};

using Words = std::vector<std::string_view>;

// The settings as they are gathered. The eye and the look-at remember who set
// them last, so that the later of the two is named when they meet.
struct Gathered {
    SettingsResult result;
    std::string eyeFrom, lookAtFrom;
    // apply raises rank with each eye or look-at it accepts; 0 means never given. An eye in
    // view.txt gets 1 and a later --look-at gets 2, so an error about the pair names --look-at.
    int eyeRank = 0, lookAtRank = 0, rank = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A run of blanks separates like a single one, so no word is ever empty: " 1  2" gives "1" and
// "2". The words point into text, which must outlive them.
Words splitWords(std::string_view text) {
    Words words;
    std::size_t at = 0;
    while (at < text.size()) {
        if (isBlank(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isBlank(text[end])) ++end;
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out += text;
    out += '"';
    return out;
}

// A finite float, written in full; from_chars ignores the locale.
std::optional<float> number(std::string_view word) {
    float value = 0.0f;
    const char* end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, value);
    // from_chars stops at the first character it cannot use, so "40deg" is caught by last != end.
    // It also reads "inf" and "nan", which isfinite turns away, and it takes no leading plus.
    if (error != std::errc() || last != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// What is wrong with a point or direction, if anything.
std::optional<std::string> readVec(const Words& words, Vec3& out) {
    if (words.size() != 3) return "needs three numbers";
    float v[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<float> n = number(words[i]);
        if (!n) return quoted(words[i]) + " is not a number";
        v[i] = *n;
    }
    // Stored only when all three words are numbers, so a refused point leaves out as it was.
    out = {v[0], v[1], v[2]};
    return std::nullopt;
}

// One side of a size: nullopt unless it is written in digits alone; -1
// when it is beyond an int, and so too large.
std::optional<int> side(std::string_view digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int n = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // With digits alone and at least one of them, overflow is the only error left. The -1 then
    // falls below the smallest side in readSize, so the user reads about the range and not about
    // the format.
    return error == std::errc() ? n : -1;
}

std::optional<std::string> readSize(const Words& words, Scene& scene) {
    // "1200x800" has its x at 4 and splits into "1200" and "800"; in "1x2x3" the second side is
    // "2x3" and fails. Several words leave x at npos, so h stays empty and the format error
    // follows. words must not be empty, which apply sees to.
    const std::size_t x = words.size() == 1 ? words[0].find('x') : std::string_view::npos;
    const std::optional<int> w = side(words[0].substr(0, x));
    const std::optional<int> h =
        x == std::string_view::npos ? std::nullopt : side(words[0].substr(x + 1));
    if (!w || !h) return "a size is written WxH, as 1200x800";
    for (int n : {*w, *h})
        if (n < MinPictureSide || n > MaxPictureSide) return "each side must be 16 to 16384";
    scene.width = *w;
    scene.height = *h;
    return std::nullopt;
}

bool endsWithNoCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    // Only text is lowered, and only A to Z, so ending must be passed in lower case.
    text.remove_prefix(text.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != ending[i]) return false;
    }
    return true;
}

// Sets one setting from its words, or says what is wrong with them; `from`
// names the setting for an error found later.
std::optional<std::string> apply(const Setting& setting, const Words& words,
                                 const std::string& from, Gathered& g) {
    Scene& scene = g.result.scene;
    GivenSettings& given = g.result.given;
    // The cases below rely on this when they use words[0].
    if (words.empty()) return std::string(setting.missing);
    switch (setting.key) {
        case Key::Eye:
        case Key::LookAt: {
            const bool eye = setting.key == Key::Eye;
            if (auto wrong = readVec(words, eye ? scene.eye : scene.lookAt)) return wrong;
            (eye ? given.eye : given.lookAt) = true;
            (eye ? g.eyeFrom : g.lookAtFrom) = from;
            (eye ? g.eyeRank : g.lookAtRank) = ++g.rank;
            return std::nullopt;
        }
        case Key::Fov: {
            if (words.size() != 1) return "needs one number";
            const std::optional<float> fov = number(words[0]);
            if (!fov) return quoted(words[0]) + " is not a number";
            // Both ends are allowed: 1 and 179 pass, 179.5 does not.
            if (!(*fov >= 1.0f && *fov <= 179.0f))
                return "the field of view must be 1 to 179 degrees";
            scene.fov = *fov;
            given.fov = true;
            return std::nullopt;
        }
        case Key::Sun: {
            Vec3 v{};
            if (auto wrong = readVec(words, v)) return wrong;
            // The squares can leave the range of float though each number is finite: 1e20 squared
            // becomes infinite and 1e-30 squared becomes 0. The two tests below catch both before
            // the division.
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (!(length > 0.0f)) return "the direction to the sun must have a length above 0";
            if (!std::isfinite(length)) return "the direction to the sun is too long to normalise";
            // Stored at length 1: 0 3 4 has length 5 and becomes 0, 0.6, 0.8.
            scene.sun = {v.x / length, v.y / length, v.z / length};
            given.sun = true;
            return std::nullopt;
        }
        case Key::Size:
            if (auto wrong = readSize(words, scene)) return wrong;
            given.size = true;
            return std::nullopt;
        case Key::Output:
            // "--out=" arrives as one empty word, which the check for no words at the top does not
            // catch.
            if (words.size() != 1 || words[0].empty()) return std::string(setting.missing);
            // A name of four characters or fewer could at best be the bare ending, as ".png";
            // something must stand before it.
            if (words[0].size() <= 4 ||
                !(endsWithNoCase(words[0], ".bmp") || endsWithNoCase(words[0], ".png")))
                return "the picture is written as .bmp or .png";
            scene.output = std::string(words[0]);
            given.output = true;
            return std::nullopt;
    }
    return std::nullopt;
}

// Follows the table's order and leaves out rows without a file key, giving "eye, look_at, fov,
// sun, size".
std::string fileKeyList() {
    std::string list;
    for (const Setting& s : SettingTable)
        if (!s.fileKey.empty()) list += (list.empty() ? "" : ", ") + std::string(s.fileKey);
    return list;
}

// The settings of view.txt, in line order; the first wrong line's error.
std::optional<std::string> readViewText(std::string_view text, Gathered& g) {
    const std::string name = g.result.scene.viewFile;
    // Editors on Windows may start the file with a byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline has end at npos, where end + 1 would wrap to 0, remove
        // nothing and keep the loop running forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++lineNumber;
        // The carriage return is not a blank for trimmed; left in place it would make "40\r" fail
        // as a number.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;

        const std::string where = name + ":" + std::to_string(lineNumber) + ": ";
        // The first "=" divides the line. Without one, the whole line becomes the key and the
        // value stays empty, which the next check refuses.
        const std::size_t equals = line.find('=');
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos
                                           ? std::string_view()
                                           : trimmed(line.substr(equals + 1));
        if (key.empty() || value.empty())
            return where + quoted(line) + ": a setting is written key = value";
        const Setting* setting = nullptr;
        for (const Setting& s : SettingTable)
            if (!s.fileKey.empty() && s.fileKey == key) setting = &s;
        if (!setting) return where + quoted(line) + ": unknown setting (" + fileKeyList() + ")";
        const std::string from = where + std::string(key) + " = " + std::string(value);
        if (auto wrong = apply(*setting, splitWords(value), from, g)) return from + ": " + *wrong;
    }
    return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The options, in order; the first wrong one's error. Arguments that are no
// option become warnings.
std::optional<std::string> readArguments(int argc, const char* const* argv, Gathered& g) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--literal") {
            g.result.literal = true;
            continue;
        }
        const Setting* setting = nullptr;
        // An option matches when it stands alone or is followed at once by "=", so "--eyes" is not
        // taken for "--eye". The size is compared first so that the index stays inside arg.
        for (const Setting& s : SettingTable)
            if (arg == s.option || (startsWith(arg, s.option) && arg.size() > s.option.size() &&
                                    arg[s.option.size()] == '='))
                setting = &s;
        if (!setting) {
            // Only this one argument is skipped. The word after it is looked at by itself, so
            // "--foo 3" gives two warnings.
            std::string warning = "Warning: unknown argument ";
            warning += quoted(arg);
            g.result.warnings.push_back(warning + " ignored");
            continue;
        }
        std::string from(arg);
        Words words;
        if (arg.size() > setting->option.size()) {
            // --name=value, the value written as in view.txt; a file name
            // may hold spaces.
            const std::string_view value = arg.substr(setting->option.size() + 1);
            if (setting->key == Key::Output)
                words.push_back(value);
            else
                words = splitWords(value);
        } else {
            // The next arguments, up to the next option: "--eye 1 2 --fov 40"
            // is an eye short of a number, not an eye at "--fov".
            while (words.size() < setting->words && i + 1 < argc &&
                   !startsWith(argv[i + 1], "--")) {
                // Moving i here keeps the outer loop from reading the value again as an argument.
                // A single dash does not end the collecting, so negative numbers such as -5 get
                // through.
                words.push_back(argv[++i]);
                from += ' ';
                from += words.back();
            }
        }
        if (auto wrong = apply(*setting, words, from, g)) return from + ": " + *wrong;
    }
    return std::nullopt;
}

// Starts from a fresh result, so settings and warnings gathered before the error are dropped.
SettingsResult refused(std::string error) {
    SettingsResult result;
    result.outcome = SettingsOutcome::Refused;
    result.error = std::move(error);
    return result;
}

}  // namespace

SettingsResult settingsFor(int argc, const char* const* argv,
                           const std::optional<std::string>& viewText) {
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            SettingsResult help;
            help.outcome = SettingsOutcome::Help;
            return help;
        }
        // Only remembered, while help returns at once, so that a --help further on still wins.
        version = version || arg == "--version";
    }
    if (version) {
        SettingsResult answer;
        answer.outcome = SettingsOutcome::Version;
        return answer;
    }

    Gathered g;
    if (viewText)
        if (auto error = readViewText(*viewText, g)) return refused(*error);
    if (auto error = readArguments(argc, argv, g)) return refused(*error);

    Scene& scene = g.result.scene;
    const GivenSettings& given = g.result.given;
    scene.pinhole = given.eye || given.lookAt || given.fov;
    // Must come before the comparison below, which needs the eye that will be used. With --look-at
    // alone, set to the point DefaultEye, the two meet; eyeRank is 0 and lookAtRank 1, so the
    // error names the look-at.
    if (scene.pinhole && !given.eye) scene.eye = DefaultEye;
    if (scene.pinhole && sameVec(scene.eye, scene.lookAt))
        return refused((g.eyeRank > g.lookAtRank ? g.eyeFrom : g.lookAtFrom) +
                       ": the eye must not be the point looked at");
    // A member of a local is not moved by a plain return; without the move the result would be
    // copied.
    return std::move(g.result);
}

SettingsResult settingsForWorkingDirectory(int argc, const char* const* argv) {
    namespace fs = std::filesystem;
    const std::string name = Scene{}.viewFile;
    std::error_code ignored;
    const fs::file_status status = fs::status(name, ignored);
    if (!fs::exists(status)) return settingsFor(argc, argv, std::nullopt);

    std::optional<std::string> text;
    // Something else of that name, such as a directory, leaves text empty, as does a file that
    // does not open. Both end in the refusal below, unlike a file that does not exist.
    if (fs::is_regular_file(status)) {
        std::ifstream in(name, std::ios::binary);
        std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in && !in.bad()) text = std::move(read);
    }
    SettingsResult result = settingsFor(argc, argv, text);
    // Help, version and the arguments' own errors come first.
    if (!text && result.outcome == SettingsOutcome::Render)
        return refused(name + ": cannot be read");
    return result;
}
