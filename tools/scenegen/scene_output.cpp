#include "tools/scenegen/scene_output.h"

#include <cstdint>
#include <system_error>

#include "bitmap/bitmap.h"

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

// A new, empty folder beside target; creating it is what makes the name
// ours. Inside target when its parent is not ours to write (--out ~).
fs::path freshFolderBeside(const fs::path& target, const std::string& role, std::error_code& ec) {
    for (const bool inside : {false, true}) {
        if (inside && !fs::is_directory(target)) break;
        std::string prefix = ".";
        if (!inside) prefix.append(target.filename().string()).append(".");
        prefix.append("scenegen-").append(role).append("-");
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const fs::path p = (inside ? target : target.parent_path()) / (prefix + std::to_string(attempt));
            if (fs::create_directory(p, ec)) return p;
            if (ec) break;
        }
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return {};
}

std::string writeAll(const fs::path& stage, const std::vector<SceneFile>& files) {
    for (const SceneFile& file : files) {
        const fs::path path = stage / file.path;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec || !writeBitmap(path.string(), bottomRowFirst(file.picture), static_cast<std::uint16_t>(file.picture.width),
                               static_cast<std::uint16_t>(file.picture.height)))
            return "cannot write " + path.string();
    }
    return "";
}

struct Move {
    fs::path from;
    fs::path to;
};

// Swaps the new files in one by one, the old ones set aside first; on any
// failure everything is moved back. No rename ever lands on an existing
// name (Windows refuses that for folders).
std::string swapIn(const fs::path& target, const fs::path& stage, const fs::path& aside,
                   const std::vector<SceneFile>& files) {
    std::vector<Move> done;
    std::vector<fs::path> madeFolders;
    std::error_code ec;
    auto move = [&](const fs::path& from, const fs::path& to) {
        fs::rename(from, to, ec);
        if (!ec) done.push_back({from, to});
        return !ec;
    };
    auto makeFolders = [&](const fs::path& folder) {
        for (fs::path p = folder; p != target && !fs::exists(p, ec); p = p.parent_path()) madeFolders.push_back(p);
        fs::create_directories(folder, ec);
        return !ec;
    };
    bool ok = true;
    for (const SceneFile& file : files) {
        const fs::path old = target / file.path;
        if (!fs::exists(fs::symlink_status(old, ec))) continue;
        fs::create_directories((aside / file.path).parent_path(), ec);
        ok = !ec && move(old, aside / file.path);
        if (!ok) break;
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i)
        ok = makeFolders((target / files[i].path).parent_path()) && move(stage / files[i].path, target / files[i].path);
    if (ok) return "";
    const std::string reason = ec.message();
    std::error_code ignored;
    for (auto it = done.rbegin(); it != done.rend(); ++it) fs::rename(it->to, it->from, ignored);
    for (const fs::path& folder : madeFolders) fs::remove(folder, ignored);
    return reason;
}

}  // namespace

std::string saveScene(const fs::path& dir, const std::vector<SceneFile>& files) {
    std::error_code ec;
    fs::path target = fs::absolute(dir, ec).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    const std::string name = dir.string();
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "cannot create the folder " + target.parent_path().string() + ": " + ec.message();
    const bool exists = fs::exists(target, ec);
    if (exists && !fs::is_directory(target, ec)) return "cannot write the scene into " + name + ": it is not a folder";

    const fs::path stage = freshFolderBeside(target, "new", ec);
    if (stage.empty()) return "cannot create a folder beside " + name + ": " + ec.message();
    std::string error = writeAll(stage, files);
    if (error.empty() && !exists) {
        fs::rename(stage, target, ec);
        if (ec) error = "cannot move the scene into " + name + ": " + ec.message();
    } else if (error.empty()) {
        const fs::path aside = freshFolderBeside(target, "old", ec);
        if (aside.empty()) {
            error = "cannot create a folder beside " + name + ": " + ec.message();
        } else {
            if (const std::string why = swapIn(target, stage, aside, files); !why.empty())
                error = "cannot move the scene into " + name + ": " + why;
            fs::remove_all(aside, ec);
        }
    }
    fs::remove_all(stage, ec);
    return error;
}
