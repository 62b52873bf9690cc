// Handing the finished picture to the desktop.
#pragma once

#include <string>

// Hands the picture to the desktop's default viewer without waiting for it;
// a missing viewer is not an error.
void openResult(const std::string& picture);
