#include "tools/scenegen/scene_output.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "bitmap/bitmap.h"
#include "bitmap/png.h"
#include "tools/scenes/paths.h"

namespace fs = std::filesystem;

namespace {

// The renderer's buffers put the bottom row first; pictures here are top first.
std::vector<std::uint8_t> bottomRowFirst(const Picture& pic) {
    const std::size_t rowBytes = static_cast<std::size_t>(3 * pic.width);
    std::vector<std::uint8_t> out(pic.rgb.size());
    for (int y = 0; y < pic.height; ++y) {
        const std::size_t src = rowBytes * static_cast<std::size_t>(pic.height - 1 - y);
        const std::size_t dst = rowBytes * static_cast<std::size_t>(y);
        for (std::size_t k = 0; k < rowBytes; ++k) out[dst + k] = pic.rgb[src + k];
    }
    return out;
}

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// The file in the form its name says (see SceneFile).
bool writeFile(const SceneFile& file) {
    const Picture& pic = file.picture;
    if (endsWith(file.path, ".txt")) return writeText(file.path, file.text);
    if (!endsWith(file.path, ".png"))
        return writeBitmap(file.path, bottomRowFirst(pic), static_cast<std::uint16_t>(pic.width),
                           static_cast<std::uint16_t>(pic.height));
    if (!file.map.samples.empty())
        return writeGreyPng16(file.path, file.map.samples, file.map.width, file.map.height);
    if (!file.grey) return writeRgbPng(file.path, pic.rgb, pic.width, pic.height, false);
    std::vector<std::uint8_t> grey(pic.rgb.size() / 3);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = pic.rgb[3 * i];
    return writeGreyPng8(file.path, grey, pic.width, pic.height);
}

// Every name a scene may have; those that the new scene does not write
// belong to an older one of another kind (or an old view) and go with it.
constexpr const char* SceneNames[] = {
    "malli",           "img/rock",     "img/snow",          "img/rock_normal",
    "img/snow_normal", "img/mix_mask", "img/rock_parallax", "img/snow_parallax"};

std::vector<std::string> leftOver(const std::vector<SceneFile>& files) {
    std::vector<std::string> names = {"view.txt"};
    for (const char* name : SceneNames)
        for (const char* ext : {".bmp", ".png"}) names.push_back(std::string(name) + ext);
    std::vector<std::string> left;
    for (const std::string& name : names)
        if (std::none_of(files.begin(), files.end(),
                         [&](const SceneFile& f) { return f.path == name; }))
            left.push_back(name);
    return left;
}

// A new, empty folder in parent; creating it is what makes the name ours.
fs::path freshFolder(const fs::path& parent, const std::string& prefix, std::error_code& ec) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path p = parent / (prefix + std::to_string(attempt));
        if (fs::create_directory(p, ec)) return p;
        if (ec) return {};
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

// The working folder for the object's life.
struct InFolder {
    fs::path previous;
    std::error_code ec;
    explicit InFolder(const fs::path& dir) : previous(fs::current_path(ec)) {
        if (!ec) fs::current_path(dir, ec);
    }
    ~InFolder() {
        std::error_code ignored;
        if (!previous.empty()) fs::current_path(previous, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

// Written from inside the stage by their plain relative names: the bitmap
// writer takes a narrow name, which on Windows cannot spell every folder.
// Messages name the files where they are going (name), not the stage.
std::string writeAll(const fs::path& stage, const std::string& name,
                     const std::vector<SceneFile>& files) {
    const InFolder inside(stage);
    if (inside.ec) return "cannot write into " + name + ": " + inside.ec.message();
    for (const SceneFile& file : files) {
        const fs::path path = pathOf(file.path);
        std::error_code ec;
        if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
        if (ec || !writeFile(file)) return "cannot write " + textOf(pathOf(name) / path);
    }
    return "";
}

struct Move {
    fs::path from;
    fs::path to;
};

// Swaps the new files in one by one, the old ones set aside first; on any
// failure everything is moved back. No rename ever lands on an existing
// name (Windows refuses that for folders). Stage and aside lie inside the
// target, so that every rename stays on its file system (a mount point, a
// link to another disk). restored is false when something set aside could
// not be moved back: it is then still in aside.
std::string swapIn(const fs::path& target, const fs::path& stage, const fs::path& aside,
                   const std::vector<SceneFile>& files, bool& restored) {
    std::vector<Move> done;
    std::vector<fs::path> madeFolders;
    std::error_code ec;
    auto move = [&](const fs::path& from, const fs::path& to) {
        fs::rename(from, to, ec);
        if (!ec) done.push_back({from, to});
        return !ec;
    };
    auto makeFolders = [&](const fs::path& folder) {
        for (fs::path p = folder; p != target && !fs::exists(p, ec); p = p.parent_path())
            madeFolders.push_back(p);
        fs::create_directories(folder, ec);
        return !ec;
    };
    bool ok = true;
    std::vector<std::string> old = leftOver(files);
    for (const SceneFile& file : files) old.push_back(file.path);
    for (const std::string& name : old) {
        const fs::path path = target / pathOf(name);
        if (!fs::exists(fs::symlink_status(path, ec))) continue;
        fs::create_directories((aside / pathOf(name)).parent_path(), ec);
        ok = !ec && move(path, aside / pathOf(name));
        if (!ok) break;
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        const fs::path name = pathOf(files[i].path);
        ok = makeFolders((target / name).parent_path()) && move(stage / name, target / name);
    }
    restored = true;
    if (ok) return "";
    const std::string reason = ec.message();
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        std::error_code back;
        fs::rename(it->to, it->from, back);
        restored = restored && !back;
    }
    std::error_code ignored;
    for (const fs::path& folder : madeFolders) fs::remove(folder, ignored);
    return reason;
}

// The folders above target that do not exist yet, the deepest first.
std::vector<fs::path> missingParents(const fs::path& target) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = target.parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    return missing;
}

std::string saveInto(const fs::path& target, const std::string& name,
                     const std::vector<SceneFile>& files) {
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        // Beside it, so that the finished stage is renamed into place.
        std::string prefix = ".";
        prefix.append(textOf(target.filename())).append(".scenegen-new-");
        const fs::path stage = freshFolder(target.parent_path(), prefix, ec);
        if (stage.empty()) return "cannot create a folder beside " + name + ": " + ec.message();
        std::string error = writeAll(stage, name, files);
        if (error.empty()) {
            fs::rename(stage, target, ec);
            if (ec) error = "cannot move the scene into " + name + ": " + ec.message();
        }
        fs::remove_all(stage, ec);
        return error;
    }
    if (!fs::is_directory(target, ec))
        return "cannot write the scene into " + name + ": it is not a folder";
    const fs::path stage = freshFolder(target, ".scenegen-new-", ec);
    if (stage.empty()) return "cannot create a folder in " + name + ": " + ec.message();
    std::string error = writeAll(stage, name, files);
    if (error.empty()) {
        const fs::path aside = freshFolder(target, ".scenegen-old-", ec);
        if (aside.empty()) {
            error = "cannot create a folder in " + name + ": " + ec.message();
        } else {
            bool restored = true;
            if (const std::string why = swapIn(target, stage, aside, files, restored);
                !why.empty()) {
                error = "cannot move the scene into " + name + ": " + why;
                if (!restored) error += "; what could not be put back is in " + textOf(aside);
            }
            if (restored) fs::remove_all(aside, ec);
        }
    }
    fs::remove_all(stage, ec);
    return error;
}

}  // namespace

std::string saveScene(const fs::path& dir, const std::vector<SceneFile>& files) {
    std::error_code ec;
    fs::path target = fs::absolute(dir, ec).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    const std::string name = textOf(dir);
    const std::vector<fs::path> made = missingParents(target);
    fs::create_directories(target.parent_path(), ec);
    std::string error =
        ec ? "cannot create the folder " + textOf(target.parent_path()) + ": " + ec.message()
           : saveInto(target, name, files);
    if (!error.empty())
        for (const fs::path& folder : made) fs::remove(folder, ec);
    return error;
}
