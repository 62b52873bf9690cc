// Saving a scene so that its folder only ever holds a whole scene: the
// files are written into a fresh folder and moved in once all are there.
// The files of an older scene that the new one does not have (a classic
// scene's bitmaps under a fine one, PNG files under a classic one, a view
// not given again) go; other files in the folder (a rendered teos.bmp, say)
// stay.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/scenes/scenes.h"

// Empty on success, otherwise one line saying what failed; on failure the
// folder is as it was before, and folders made on the way to it are gone.
std::string saveScene(const std::filesystem::path& dir, const std::vector<SceneFile>& files);
