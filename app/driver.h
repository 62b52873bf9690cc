// The program's whole control flow: the stages in their fixed order, the
// buffers passed between them, the console lines and the closing sequence.
#pragma once

// Renders "malli.bmp" and "img/*.bmp" of the working directory into
// "teos.bmp", hands it to the viewer and waits for one character on standard
// input. Returns the exit status: 0, or 1 when an input was missing or
// refused or the picture could not be saved.
int runLandscape();

// Hands "teos.bmp" to the desktop's default viewer without waiting for it;
// a missing viewer is not an error.
void openResult();
