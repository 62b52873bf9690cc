// How the literal forms address a picture: pixel (x, y) at width y + x, and
// reads beyond an edge clamped to it. Internal to post/.
#pragma once

#include "common/common.h"
#include "common/scene.h"

struct ClampedPicture {
    int width, height;
    explicit ClampedPicture(PictureSize size) : width(size.width), height(size.height) {}
    int index(int x, int y) const { return width * y + x; }
    int clampX(int x) const { return clampInt(x, 0, width - 1); }
    int clampY(int y) const { return clampInt(y, 0, height - 1); }
};
