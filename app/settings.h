// The run's settings: the classic scene, changed by the file view.txt of the
// working directory and then by the command line, which wins.
//
// Command line: --size WxH, --out FILE (.bmp or .png), --eye X Y Z,
// --look-at X Y Z, --fov DEG, --sun X Y Z, --literal, -h/--help, --version;
// each valued option also as --name=value. view.txt: lines "key = value" for
// eye, look_at, fov, sun and size, values written as on the command line;
// "#" starts a comment. Any of eye, look-at and fov turns the classic image
// plane into a pinhole camera (the others keep DefaultEye, DefaultLookAt,
// DefaultFov); a sun alone keeps the plane. Numbers are read the same in
// every locale.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/scene.h"

enum class SettingsOutcome {
    Render,   // render `scene`
    Help,     // print the help text and end with 0
    Version,  // print the version and end with 0
    Refused,  // print `error` on standard error and end with 1
};

// Which settings were given, in view.txt or on the command line.
struct GivenSettings {
    bool size = false;
    bool output = false;
    bool eye = false;
    bool lookAt = false;
    bool fov = false;
    bool sun = false;
};

struct SettingsResult {
    SettingsOutcome outcome = SettingsOutcome::Render;
    Scene scene;
    GivenSettings given;
    // --literal: render by the literal one-thread stages.
    bool literal = false;
    // One line for standard error per argument not understood, which is
    // otherwise ignored; only with Render.
    std::vector<std::string> warnings;
    // With Refused: the one line that names the setting and what is wrong,
    // without a newline.
    std::string error;
};

// The settings for the arguments argv[1..argc) and the text of view.txt
// (nullopt when there is none). -h, --help and --version answer wherever
// they stand, before anything else is looked at; --help comes first.
SettingsResult settingsFor(int argc, const char* const* argv,
                           const std::optional<std::string>& viewText);

// settingsFor with the view.txt of the working directory, if there is one;
// a view.txt that cannot be read refuses the run.
SettingsResult settingsForWorkingDirectory(int argc, const char* const* argv);
