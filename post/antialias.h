// Antialiasing (antialias.cpp), the literal form; post/fast/antialias.h gives
// its bits on all cores.
#pragma once

#include "common/common.h"
#include "common/scene.h"

// A fixed 3 x 3 weighted average of every pixel, the taps beyond the picture
// reading its border; reads in, writes every pixel of out.
void applyAntialiasing(const ColorBuffer& in, WorkImage& out, PictureSize size);
