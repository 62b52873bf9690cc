// Handing the finished picture to the desktop.
#pragma once

// Hands "teos.bmp" to the desktop's default viewer without waiting for it;
// a missing viewer is not an error.
void openResult();
