// scenegen run as a user runs it, with its standard error kept, and the
// folders it writes compared.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

struct ScenegenRun {
    int status = -1;
    std::string out;
    std::string err;
};

ScenegenRun runScenegen(const std::filesystem::path& dir, const std::vector<std::string>& args);

// The lines of a text, without their ends.
std::vector<std::string> linesOf(const std::string& text);

// Every file under dir with its bytes, to show that nothing changed.
std::map<std::string, Bytes> snapshot(const std::filesystem::path& dir);
