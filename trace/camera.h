// The camera: which primary segment a pixel casts (camera.cpp). Two forms,
// the classic image plane sampled at the picture's size and a pinhole at an
// eye looking at a point; every route and tool asks primaryEnd.
#pragma once

#include "common/common.h"
#include "common/scene.h"

struct Camera {
    Vec3 eye;
    int width, height;
    bool pinhole;
    // The classic plane: column c stands where classic column
    // (c - left) / scale does, row r where classic row (r - bottom) / scale does.
    float scale, left, bottom;
    // The pinhole: unit forward, right and up, and tan(fov / 2) across the
    // width (halfWidth) and across the height (halfWidth * H / W).
    Vec3 forward, right, up;
    float halfWidth, halfHeight;
};

Camera cameraFor(const Scene& scene);

// The end of the primary segment of pixel (column, row), row 0 at the bottom;
// it starts at camera.eye. At 600 x 400 without a pinhole, the classic ray.
Vec3 primaryEnd(const Camera& camera, int column, int row);

// tan(degrees / 2 in radians) for 0 < degrees < 180, the same bits on every
// platform (series in double, rounded once).
float tangentOfHalf(float degrees);

// v / |v| in float; v must not be zero.
Vec3 normalized(Vec3 v);
