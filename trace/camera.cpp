// The classic plane keeps the classic ray's own expressions (rays.h), so at
// 600 x 400 every bit is the classic one; the pinhole is single precision
// left to right, its tangent from a series that every platform evaluates the
// same way.

#include "trace/camera.h"

#include <cmath>

#include "trace/rays.h"

namespace {

Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Taylor series of sine (odd) or cosine (even) for 0 < x < pi / 2, to far
// below a float's rounding; only +, -, * and / so that no library's bits
// matter.
double series(double x, bool even) {
    double term = even ? 1.0 : x, sum = 0.0;
    const double square = x * x;
    for (int n = 0; n < 30; ++n) {
        sum += term;
        const double k = (even ? 0.0 : 1.0) + 2.0 * n;
        term = -term * square / ((k + 1.0) * (k + 2.0));
    }
    return sum;
}

// Forward within 1 degree of vertical takes -z as up instead of +y.
constexpr float NearVertical = 0.9998477f;  // cos(1 degree)

}  // namespace

float tangentOfHalf(float degrees) {
    const double x = static_cast<double>(degrees) * 0.5 * (3.141592653589793 / 180.0);
    const double sine = series(x, false), cosine = series(x, true);
    return static_cast<float>(sine / cosine);
}

Vec3 normalized(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

Camera cameraFor(const Scene& scene) {
    Camera camera{};
    camera.width = scene.width;
    camera.height = scene.height;
    camera.pinhole = scene.pinhole;
    if (!scene.pinhole) {
        camera.eye = EyePoint;
        const float k = pictureScale(scene.width, scene.height);
        camera.scale = k;
        camera.left = (static_cast<float>(scene.width) - static_cast<float>(ImageWidth) * k) / 2.0f;
        camera.bottom =
            (static_cast<float>(scene.height) - static_cast<float>(ImageHeight) * k) / 2.0f;
        return camera;
    }
    camera.eye = scene.eye;
    const Vec3 f = normalized(
        {scene.lookAt.x - scene.eye.x, scene.lookAt.y - scene.eye.y, scene.lookAt.z - scene.eye.z});
    const bool vertical = f.y > NearVertical || -f.y > NearVertical;
    const Vec3 worldUp = vertical ? Vec3{0.0f, 0.0f, -1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    camera.forward = f;
    camera.right = normalized(cross(f, worldUp));
    camera.up = cross(camera.right, f);
    camera.halfWidth = tangentOfHalf(scene.fov);
    camera.halfHeight =
        camera.halfWidth * static_cast<float>(scene.height) / static_cast<float>(scene.width);
    return camera;
}

Vec3 primaryEnd(const Camera& camera, int column, int row) {
    if (!camera.pinhole) {
        const float c = (static_cast<float>(column) - camera.left) / camera.scale;
        const float r = (static_cast<float>(row) - camera.bottom) / camera.scale;
        return planeEnd(c, r);
    }
    const float u =
        (2.0f * (static_cast<float>(column) + 0.5f) / static_cast<float>(camera.width) - 1.0f) *
        camera.halfWidth;
    const float v =
        (2.0f * (static_cast<float>(row) + 0.5f) / static_cast<float>(camera.height) - 1.0f) *
        camera.halfHeight;
    const Vec3 e = camera.eye, f = camera.forward, x = camera.right, y = camera.up;
    return {e.x + f.x + u * x.x + v * y.x, e.y + f.y + u * x.y + v * y.y,
            e.z + f.z + u * x.z + v * y.z};
}
