#include "tools/elevation/place_view.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tools/elevation/solar_position.h"
#include "tools/scenes/numbers.h"
#include "tools/scenes/scenes.h"  // blurLikeRenderer

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Radians = Pi / 180;
// WGS 84: the ground's metres a degree, near enough for a direction.
constexpr double SemiMajor = 6378137;
constexpr double Eccentricity2 = 0.00669437999014;
// How far from a point its directions are measured, in degrees.
constexpr double Nudge = 1e-4;
// A look_at this far along the view: any distance gives the same camera.
constexpr double LookDistance = 100;
constexpr int BlurRadius = 10;
constexpr double Units = 65535.0 / 2048;  // the highest a map reaches

struct Vec {
    double x = 0;
    double y = 0;
    double z = 0;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec normalised(Vec a) { return (1 / std::sqrt(dot(a, a))) * a; }

std::string latLon(const std::array<double, 2>& p) {
    return fixed(std::fabs(p[0]), 4) + (p[0] < 0 ? " S " : " N ") + fixed(std::fabs(p[1]), 4) +
           (p[1] < 0 ? " W" : " E");
}

// Six decimals, and never "-0.000000".
std::string coordinate(double v) {
    const double r = std::round(v * 1e6) / 1e6;
    return fixed(r == 0 ? 0.0 : r, 6);
}

std::string vec(Vec v) { return coordinate(v.x) + " " + coordinate(v.y) + " " + coordinate(v.z); }

// The renderer's blur of the map's heights at sample (c, r): 21 taps along
// the row, then 21 down the column, edges repeated; a classic map's bytes
// truncated after each pass as the renderer stores them.
double blurredSample(const MappedHeights& m, int c, int r) {
    const MapForm& f = m.form;
    float weights[2 * BlurRadius + 1];
    for (int k = -BlurRadius; k <= BlurRadius; ++k) {
        const float d = static_cast<float>((k < 0 ? -k : k) + 4);
        weights[k + BlurRadius] = 1.0f / (d * d);
    }
    auto level = [&](int cc, int rr) -> float {
        const std::size_t i = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(rr) +
                              static_cast<std::size_t>(cc);
        return f.fine ? static_cast<float>(m.fine.samples[i])
                      : static_cast<float>(m.map.rgb[3 * i]);
    };
    float column[2 * BlurRadius + 1];
    for (int j = -BlurRadius; j <= BlurRadius; ++j) {
        const int rr = std::clamp(r + j, 0, f.height - 1);
        float s = 0;
        float w = 0;
        for (int k = -BlurRadius; k <= BlurRadius; ++k) {
            s += weights[k + BlurRadius] * level(std::clamp(c + k, 0, f.width - 1), rr);
            w += weights[k + BlurRadius];
        }
        column[j + BlurRadius] = f.fine ? s / w : static_cast<float>(static_cast<int>(s / w));
    }
    float s = 0;
    float w = 0;
    for (int j = -BlurRadius; j <= BlurRadius; ++j) {
        s += weights[j + BlurRadius] * column[j + BlurRadius];
        w += weights[j + BlurRadius];
    }
    if (f.fine) return (65535.0 - s / w) / 2048.0;
    return (255 - static_cast<int>(s / w)) >> 3;
}

// Map shares (u from left to right, v from the back to the front) and scene
// x and z: sample c's centre lies at u = (c + 0.5) / width and at
// x = 191 c / (width - 1).
double sceneX(const MapForm& f, double u) {
    return (u * f.width - 0.5) * (MapWidth - 1) / (f.width - 1);
}
double sceneZ(const MapForm& f, double v) {
    return (v * f.height - 0.5) * (MapHeight - 1) / (f.height - 1);
}
double shareU(const MapForm& f, double x) {
    return (x * (f.width - 1) / (MapWidth - 1) + 0.5) / f.width;
}
double shareV(const MapForm& f, double z) {
    return (z * (f.height - 1) / (MapHeight - 1) + 0.5) / f.height;
}

// A point of the ground to scene x and z.
struct Placed {
    bool ok = false;
    double x = 0;
    double z = 0;
};

struct Placement {
    const Framing& framing;
    const MapForm& form;
    Placed at(const std::array<double, 2>& latLon) const {
        const FramePoint p = latLonToFrame(framing.frame, {latLon}).front();
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
        const FramePoint share = windowShare(framing.map, p);
        return {true, sceneX(form, share.x), sceneZ(form, share.y)};
    }
    FramePoint frameOf(double x, double z) const {
        return framing.map.at(shareU(form, x), shareV(form, z));
    }
    // The scene's level direction (x, z) of an azimuth at a point.
    std::optional<Vec> toward(const std::array<double, 2>& p, double azimuth) const {
        const double lat = p[0] * Radians;
        const double w = 1 - Eccentricity2 * std::sin(lat) * std::sin(lat);
        const double northMetres =
            SemiMajor * (1 - Eccentricity2) / (w * std::sqrt(w)) * Nudge * Radians;
        const double eastMetres = SemiMajor / std::sqrt(w) * std::cos(lat) * Nudge * Radians;
        const Placed here = at(p);
        const Placed north = at({p[0] + Nudge, p[1]});
        const Placed east = at({p[0], p[1] + Nudge});
        if (!here.ok || !north.ok || !east.ok || !(eastMetres > 0)) return std::nullopt;
        const Vec n{(north.x - here.x) / northMetres, 0, (north.z - here.z) / northMetres};
        const Vec e{(east.x - here.x) / eastMetres, 0, (east.z - here.z) / eastMetres};
        const Vec d = std::cos(azimuth * Radians) * n + std::sin(azimuth * Radians) * e;
        if (!(dot(d, d) > 0)) return std::nullopt;
        return normalised(d);
    }
};

bool onMap(const Placed& p) { return p.ok && p.x >= 0 && p.x <= 191 && p.z >= 0 && p.z <= 127; }

std::string where(const Placed& p) {
    return "x " + fixed(p.x, 1) + ", z " + fixed(p.z, 1) +
           "; the map spans x 0 to 191 and z 0 to 127";
}

Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The renderer's pinhole: u and v from -1 to 1 across the picture's width
// and height.
struct Pinhole {
    Vec eye;
    Vec forward;
    Vec right;
    Vec up;
    double halfWidth = 0;
    double halfHeight = 0;
    Vec ray(double u, double v) const {
        return normalised(forward + (u * halfWidth) * right + (v * halfHeight) * up);
    }
    // Where a point lies in the picture; false behind the eye.
    bool project(Vec p, double& u, double& v) const {
        const Vec d = p - eye;
        const double depth = dot(d, forward);
        if (!(depth > 0)) return false;
        u = dot(d, right) / (depth * halfWidth);
        v = dot(d, up) / (depth * halfHeight);
        return true;
    }
};

Pinhole pinholeOf(Vec eye, Vec forward, double fov) {
    Pinhole p;
    p.eye = eye;
    p.forward = normalised(forward);
    p.right = normalised(cross(p.forward, {0, 1, 0}));
    p.up = cross(p.right, p.forward);
    p.halfWidth = std::tan(fov / 2 * Radians);
    p.halfHeight = p.halfWidth / PictureAspect;
    return p;
}

// Heights on the map's samples in scene units, the ground continuing its
// edges beyond them.
struct Ground {
    int width = 2;
    int height = 2;
    std::vector<float> h = std::vector<float>(4, 0.0f);
    double at(double x, double z) const {
        const double sx = std::clamp(x * (width - 1) / (MapWidth - 1), 0.0, width - 1.0);
        const double sz = std::clamp(z * (height - 1) / (MapHeight - 1), 0.0, height - 1.0);
        const int c = std::min(static_cast<int>(sx), width - 2);
        const int r = std::min(static_cast<int>(sz), height - 2);
        const double u = sx - c;
        const double v = sz - r;
        auto g = [&](int cc, int rr) {
            return static_cast<double>(h[static_cast<std::size_t>(width) * rr + cc]);
        };
        return (g(c, r) * (1 - u) + g(c + 1, r) * u) * (1 - v) +
               (g(c, r + 1) * (1 - u) + g(c + 1, r + 1) * u) * v;
    }
    double spacing() const {
        return std::min((MapWidth - 1.0) / (width - 1), (MapHeight - 1.0) / (height - 1));
    }
};

Ground flatGround(double level) {
    Ground g;
    g.h.assign(4, static_cast<float>(level));
    return g;
}

Ground blurredGround(const MappedHeights& m) {
    Ground g;
    g.width = m.form.width;
    g.height = m.form.height;
    g.h = blurLikeRenderer(m.steps, m.form.width, m.form.height);
    return g;
}

// Where a ray first meets the ground, if it does before it passes below
// the lowest ground there is (height 0) or runs far past the map; onMap:
// only the map's own ground, none beyond its edges.
std::optional<Vec> firstHit(const Ground& ground, Vec from, Vec d, bool onMap = false) {
    constexpr double Reach = 40 * MapWidth;
    double far = Reach;
    if (d.y < 0) far = std::min(far, (from.y + 1) / -d.y);
    const double step = std::max(ground.spacing() / 2, far / 200000);
    auto below = [&](double t) {
        const Vec p = from + t * d;
        if (onMap && !(p.x >= 0 && p.x <= MapWidth - 1 && p.z >= 0 && p.z <= MapHeight - 1))
            return false;
        return p.y <= ground.at(p.x, p.z);
    };
    if (below(0)) return from;
    for (double t = step; t <= far + step; t += step) {
        if (!below(t)) continue;
        double low = t - step;
        double high = t;
        for (int i = 0; i < 30; ++i) {
            const double mid = (low + high) / 2;
            (below(mid) ? high : low) = mid;
        }
        return from + high * d;
    }
    return std::nullopt;
}

// The rays of the picture's border, around it from the bottom left corner.
constexpr int BorderSteps = 16;
std::vector<std::pair<double, double>> borderPoints() {
    std::vector<std::pair<double, double>> uv;
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i < BorderSteps; ++i) {
            const double t = -1 + 2.0 * i / BorderSteps;
            const std::pair<double, double> p[4] = {{t, -1}, {1, t}, {-t, 1}, {-1, -t}};
            uv.push_back(p[side]);
        }
    return uv;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Vec> footprintOf(const Pinhole& camera, const Ground& ground) {
    std::vector<Vec> points;
    for (const auto& [u, v] : borderPoints()) {
        const std::optional<Vec> hit = firstHit(ground, camera.eye, camera.ray(u, v));
        points.push_back(hit ? *hit : Vec{NaN, NaN, NaN});
    }
    return points;
}

// The window on the map in scene units.
struct SceneWindow {
    double left = 0;
    double right = 0;
    double back = 0;
    double front = 0;
    double x() const { return (left + right) / 2; }
    double z() const { return (back + front) / 2; }
};

// A little more than the picture shows, for the blur at the map's edges.
constexpr double MarginSlack = 0.03;

// eye: also to take in, when given.
Margins marginsFor(const std::vector<Vec>& points, const SceneWindow& w, const Vec* eye) {
    Margins m;
    const double across = w.right - w.left;
    const double depth = w.front - w.back;
    std::vector<Vec> all = points;
    if (eye) all.push_back(*eye);
    for (const Vec& p : all) {
        if (!std::isfinite(p.x)) continue;
        m.left = std::max(m.left, (w.left - p.x) / across);
        m.right = std::max(m.right, (p.x - w.right) / across);
        m.back = std::max(m.back, (w.back - p.z) / depth);
        m.front = std::max(m.front, (p.z - w.front) / depth);
    }
    for (double* side : {&m.left, &m.right, &m.back, &m.front})
        *side = *side > 0 ? std::min(MostMargin, *side + MarginSlack) : 0.0;
    return m;
}

// Picture shares the window's corners may reach: a little inside the frame.
constexpr double CornerReach = 0.94;

// The view that frames the window: from in front of it, pitched down
// towards its centre, as near as keeps all four corners in the picture.
// The first pitch that accept takes (from a little steeper than the
// picture's half height, so that its upper edge looks down) is the view;
// the steepest tried when none is.
struct Framed {
    Pinhole camera;
    double pitch = 0;
    Pinhole first;  // the view from the first pitch
};

Framed frameTheWindow(Vec centre, const std::array<Vec, 4>& corners, double fov,
                      const std::function<bool(const Pinhole&)>& accept) {
    const double halfHeight = std::atan(std::tan(fov / 2 * Radians) / PictureAspect) / Radians;
    const double firstPitch = std::max(45.0, halfHeight + 24);
    // Steeper than this the picture's lower edge would look back under the eye.
    const double steepest = std::max(firstPitch, 89 - halfHeight);
    Framed best;
    for (double pitch = firstPitch; pitch <= steepest; pitch = std::min(pitch + 5, steepest)) {
        const Vec back{0, std::sin(pitch * Radians), std::cos(pitch * Radians)};
        auto cameraAt = [&](double distance) {
            return pinholeOf(centre + distance * back, -1 * back, fov);
        };
        auto fits = [&](double distance) {
            const Pinhole camera = cameraAt(distance);
            for (const Vec& c : corners) {
                double u = 0;
                double v = 0;
                if (!camera.project(c, u, v) || !(std::fabs(u) <= CornerReach) ||
                    !(std::fabs(v) <= CornerReach))
                    return false;
            }
            return true;
        };
        double near = 0;
        double far = 1;
        while (!fits(far) && far < 1e7) far *= 2;
        for (int i = 0; i < 50; ++i) {
            const double mid = (near + far) / 2;
            (fits(mid) ? far : near) = mid;
        }
        best = {cameraAt(far), pitch, pitch == firstPitch ? cameraAt(far) : best.first};
        if (accept(best.camera) || pitch == steepest) break;
    }
    return best;
}

// Whether margins stay within those a map may have (and short of the most
// ground a map takes in, where marginsFor stops them).
bool withinReach(const Margins& m,
                 const Margins& room = {MostMargin, MostMargin, MostMargin, MostMargin}) {
    constexpr double Slack = 0.04;
    const double need[4] = {m.left, m.right, m.back, m.front};
    const double have[4] = {room.left, room.right, room.back, room.front};
    for (int k = 0; k < 4; ++k)
        if (!(need[k] < MostMargin && need[k] <= std::min(have[k], MostMargin) + Slack))
            return false;
    return true;
}

// The window of a map of this form that s of the map's width and depth
// holds, in its middle.
SceneWindow middleWindow(double s) {
    const double across = (MapWidth - 1) * s;
    const double depth = (MapHeight - 1) * s;
    return {(MapWidth - 1 - across) / 2, (MapWidth - 1 + across) / 2, (MapHeight - 1 - depth) / 2,
            (MapHeight - 1 + depth) / 2};
}

// Whether a camera sees any of the map: rays through a grid of the
// picture's pixels, its edges included, marched over the map's heights.
bool seesTheMap(const MappedHeights& m, const Pinhole& camera) {
    constexpr int Across = 17;
    constexpr int Down = 12;
    const MapForm& f = m.form;
    auto heightAt = [&](double x, double z) {
        const double sx = x * (f.width - 1) / (MapWidth - 1);
        const double sz = z * (f.height - 1) / (MapHeight - 1);
        const int c = std::min(static_cast<int>(sx), f.width - 2);
        const int r = std::min(static_cast<int>(sz), f.height - 2);
        const double u = sx - c;
        const double v = sz - r;
        auto h = [&](int cc, int rr) {
            return m.steps[static_cast<std::size_t>(f.width) * rr + cc];
        };
        return (h(c, r) * (1 - u) + h(c + 1, r) * u) * (1 - v) +
               (h(c, r + 1) * (1 - u) + h(c + 1, r + 1) * u) * v;
    };
    const double spacing = std::min(191.0 / (f.width - 1), 127.0 / (f.height - 1));
    const double step = spacing / 2;
    const Vec eye = camera.eye;
    for (int j = 0; j < Down; ++j)
        for (int i = 0; i < Across; ++i) {
            const Vec d = camera.ray(2.0 * i / (Across - 1) - 1, 2.0 * j / (Down - 1) - 1);
            // The stretch of the ray over the map's box (x 0..191, y 0..32, z 0..127).
            double near = 0;
            double far = 1e9;
            const double origin[3] = {eye.x, eye.y, eye.z};
            const double dir[3] = {d.x, d.y, d.z};
            const double high[3] = {191, Units, 127};
            for (int k = 0; k < 3; ++k) {
                if (dir[k] == 0) {
                    if (origin[k] < 0 || origin[k] > high[k]) far = -1;
                    continue;
                }
                double t0 = (0 - origin[k]) / dir[k];
                double t1 = (high[k] - origin[k]) / dir[k];
                if (t0 > t1) std::swap(t0, t1);
                near = std::max(near, t0);
                far = std::min(far, t1);
            }
            for (double t = near; t <= far; t += step) {
                const Vec p = eye + t * d;
                if (p.y <= heightAt(std::clamp(p.x, 0.0, 191.0), std::clamp(p.z, 0.0, 127.0)))
                    return true;
            }
        }
    return false;
}

std::string degreesText(double d) { return fixed(d, 1) + " degrees"; }

}  // namespace

double groundAt(const MappedHeights& m, double x, double z) {
    const MapForm& f = m.form;
    const double sx = std::clamp(x * (f.width - 1) / (MapWidth - 1), 0.0, f.width - 1.0);
    const double sz = std::clamp(z * (f.height - 1) / (MapHeight - 1), 0.0, f.height - 1.0);
    const int c = std::min(static_cast<int>(sx), f.width - 2);
    const int r = std::min(static_cast<int>(sz), f.height - 2);
    const double u = sx - c;
    const double v = sz - r;
    // The cell's two triangles meet along the diagonal from (c + 1, r) to (c, r + 1).
    if (u + v <= 1) {
        const double h00 = blurredSample(m, c, r);
        return h00 + u * (blurredSample(m, c + 1, r) - h00) +
               v * (blurredSample(m, c, r + 1) - h00);
    }
    const double h11 = blurredSample(m, c + 1, r + 1);
    return h11 + (1 - u) * (blurredSample(m, c, r + 1) - h11) +
           (1 - v) * (blurredSample(m, c + 1, r) - h11);
}

namespace {

SceneWindow windowInScene(const Framing& framing, const MapForm& form) {
    const WindowOnMap w = windowOnMap(framing);
    return {sceneX(form, w.left), sceneX(form, w.right), sceneZ(form, w.back),
            sceneZ(form, w.front)};
}

// The ground's frame units (metres where the frame has them) of a scene unit.
double groundPerUnit(const Framing& f, const MapForm& form) {
    return f.map.across / form.width * (form.width - 1) / (MapWidth - 1);
}

// Lengths on the ground: metres below ten kilometres, kilometres above; a
// picture's in its samples.
std::string length(double units, bool picture) {
    if (picture) return fixed(units, 0) + " samples";
    if (units >= 10000) return fixed(units / 1000, 1) + " km";
    return fixed(units, units >= 100 ? 0 : 1) + " m";
}

// How far the picture's middle column reaches on the ground: its lower
// edge, and its upper edge or, where that shows the sky, its horizon (the
// farthest ground the column shows).
std::string reach(const Pinhole& camera, const Ground& ground, double perUnit, bool picture) {
    auto distance = [&](const Vec& p) {
        return std::hypot(p.x - camera.eye.x, p.z - camera.eye.z) * perUnit;
    };
    const std::optional<Vec> low = firstHit(ground, camera.eye, camera.ray(0, -1));
    if (!low) return "the picture's lower edge shows the sky";
    std::string said =
        "the picture's lower edge reaches " + length(distance(*low), picture) + " from the eye, ";
    if (const std::optional<Vec> high = firstHit(ground, camera.eye, camera.ray(0, 1), true))
        return said + "its upper edge " + length(distance(*high), picture);
    double seen = -1;
    double sky = 1;
    Vec last = *low;
    for (int i = 0; i < 30; ++i) {
        const double mid = (seen + sky) / 2;
        const std::optional<Vec> hit = firstHit(ground, camera.eye, camera.ray(0, mid), true);
        if (hit) {
            seen = mid;
            last = *hit;
        } else {
            sky = mid;
        }
    }
    return said + "its horizon " + length(distance(last), picture);
}

}  // namespace

Margins viewMargins(const ViewRequest& request, const Framing& framing) {
    const double fov = request.fov.value_or(request.eye ? DefaultFov : FramingFov);
    if (!request.eye) {
        // The window at mid height in the middle of a map s of whose width
        // it holds, the ground around as low as a map goes.
        const Ground low = flatGround(0);
        Margins m;
        double s = 0.5;
        for (int i = 0; i < 4; ++i) {
            const SceneWindow w = middleWindow(s);
            const double level = Units / 2;
            const std::array<Vec, 4> corners{
                Vec{w.left, level, w.back}, Vec{w.right, level, w.back},
                Vec{w.left, level, w.front}, Vec{w.right, level, w.front}};
            const Framed framed =
                frameTheWindow({w.x(), level, w.z()}, corners, fov, [&](const Pinhole& camera) {
                    return withinReach(marginsFor(footprintOf(camera, low), w, nullptr));
                });
            m = marginsFor(footprintOf(framed.camera, low), w, nullptr);
            s = 1 / (1 + std::max(m.left + m.right, m.back + m.front));
        }
        return m;
    }
    // An eye on the ground: the map takes in the eye and the point it
    // looks at; what else the view shows, its heights tell.
    if (!framing.frame.located) return {};
    std::vector<std::array<double, 2>> places{*request.eye};
    if (request.lookAt) places.push_back(*request.lookAt);
    std::vector<Vec> points;
    for (const FramePoint& p : latLonToFrame(framing.frame, places)) {
        const FramePoint share = windowShare(framing.window, p);
        points.push_back({share.x, 0, share.y});
    }
    return marginsFor(points, SceneWindow{0, 1, 0, 1}, nullptr);
}

PlaceView placeView(const ViewRequest& request, const Framing& framing,
                    const MappedHeights& heights, double facing, const Margins& room) {
    PlaceView view;
    if (!framing.frame.located && (request.eye || request.sun || request.sunTime)) {
        view.error =
            "it has no coordinate system, so the view's latitudes, longitudes and azimuths have "
            "no place on it";
        return view;
    }
    const bool picture = framing.inSamples;
    const Placement placement{framing, heights.form};
    const Ground ground = blurredGround(heights);
    const SceneWindow window = windowInScene(framing, heights.form);
    const double perUnit = groundPerUnit(framing, heights.form);
    const double metresPerUnit = heights.metresPerStep();
    auto units = [&](double metres) { return heights.flat ? 0.0 : metres / metresPerUnit; };
    std::string text =
        "# The view, written by scenegen in scene units: x 0 to 191 across, z 0 to 127\n"
        "# from the far edge to the near one, y up.\n";
    text +=
        "# the window: x " + coordinate(window.left) + " to " + coordinate(window.right) + ", z " +
        coordinate(window.back) + " to " + coordinate(window.front) +
        (window.right - window.left < MapWidth - 1.5 || window.front - window.back < MapHeight - 1.5
             ? "; the map also holds the ground around it\n"
             : "\n");
    std::vector<std::string> said;
    std::array<double, 2> place{framing.frame.latitude, framing.frame.longitude};
    const double fov = request.fov.value_or(request.eye ? DefaultFov : FramingFov);
    Pinhole camera;
    Pinhole firstCamera;
    if (request.eye) {
        place = *request.eye;
        const Placed eye = placement.at(*request.eye);
        if (!onMap(eye)) {
            view.error =
                "--eye " + latLon(*request.eye) + " lies outside the map (" +
                (eye.ok ? where(eye) : std::string("it has no place in the window's frame")) + ")";
            return view;
        }
        const double groundHere = groundAt(heights, eye.x, eye.z);
        const double groundMetres = heights.heightOfUnits(groundHere);
        double y = 0;
        std::string above;
        if (request.eyeAltitude) {
            y = heights.unitsOf(*request.eyeAltitude);
            above = fixed(*request.eyeAltitude, 0) + " m above sea level";
        } else {
            const double metres = request.eyeHeight.value_or(DefaultEyeHeight);
            y = groundHere + units(metres);
            above = number(metres) + " m above the ground";
        }
        if (!(y > groundHere)) {
            view.error = "the eye at " + latLon(*request.eye) + " (" + above +
                         ") is not above the ground there, which the map puts at " +
                         fixed(groundMetres, 0) + " m";
            return view;
        }
        const Vec eyePoint{eye.x, y, eye.z};
        Vec forward;
        Vec lookAt;
        std::string looking;
        if (request.lookAt) {
            const Placed target = placement.at(*request.lookAt);
            if (!onMap(target)) {
                view.error = "--look-at " + latLon(*request.lookAt) + " lies outside the map (" +
                             (target.ok ? where(target)
                                        : std::string("it has no place in the window's frame")) +
                             ")";
                return view;
            }
            const Vec at{target.x, groundAt(heights, target.x, target.z), target.z};
            const Vec d = at - eyePoint;
            if (std::hypot(d.x, d.z) < 1e-6) {
                view.error = "the eye at " + latLon(*request.eye) + " would look straight " +
                             (d.y < 0 ? "down" : "up") + " at " + latLon(*request.lookAt) +
                             "; look at a point beside it";
                return view;
            }
            forward = normalised(d);
            lookAt = at;
            looking = "looking at " + latLon(*request.lookAt);
        } else {
            const double azimuth = request.lookToward.value_or(facing);
            const std::optional<Vec> level = placement.toward(*request.eye, azimuth);
            if (!level) {
                view.error =
                    "the window's frame has no direction at the eye " + latLon(*request.eye);
                return view;
            }
            const double pitch = request.lookPitch * Radians;
            forward = {std::cos(pitch) * level->x, std::sin(pitch), std::cos(pitch) * level->z};
            lookAt = eyePoint + LookDistance * forward;
            looking = "looking towards " +
                      degreesText(std::fmod(std::fmod(azimuth, 360.0) + 360.0, 360.0));
            if (request.lookPitch != 0) looking += ", " + degreesText(request.lookPitch) + " up";
        }
        camera = pinholeOf(eyePoint, forward, fov);
        if (!seesTheMap(heights, camera)) {
            view.error =
                "the view from " + latLon(*request.eye) + ", " + looking + ", sees none of the map";
            return view;
        }
        text += "# eye: " + latLon(*request.eye) + ", " + above + " (the ground " +
                fixed(groundMetres, 0) + " m)\n";
        text += "eye = " + vec(eyePoint) + "\n";
        text += "# " + looking + "\n";
        text += "look_at = " + vec(lookAt) + "\n";
        text += "fov = " + number(fov) + "\n";
        said.push_back("the eye at " + latLon(*request.eye) + " " + above + ", " + looking +
                       ", a field of view of " + degreesText(fov));
    } else if (!request.classicView) {
        auto on = [&](double x, double z) { return Vec{x, groundAt(heights, x, z), z}; };
        const Vec centre = on(window.x(), window.z());
        const std::array<Vec, 4> corners{
            on(window.left, window.back), on(window.right, window.back),
            on(window.left, window.front), on(window.right, window.front)};
        // The centre in sight, not behind nearer ground, and the picture on
        // ground a map can take in.
        const double tolerance = 0.05 * (window.right - window.left);
        const Framed framed = frameTheWindow(centre, corners, fov, [&](const Pinhole& camera) {
            const std::optional<Vec> hit = firstHit(ground, camera.eye, camera.forward);
            return hit && std::hypot(hit->x - centre.x, hit->z - centre.z) <= tolerance &&
                   withinReach(marginsFor(footprintOf(camera, ground), window, nullptr), room);
        });
        camera = framed.camera;
        firstCamera = framed.first;
        const double away = std::hypot(camera.eye.x - centre.x, camera.eye.z - centre.z) * perUnit;
        const std::string from = degreesText(framed.pitch) + " above its front, " +
                                 length(away, picture) + " from its centre";
        text += "# framing the window: its centre";
        if (framing.frame.located)
            text += " (" + latLon({framing.frame.latitude, framing.frame.longitude}) + ")";
        text += " seen from " + from + "\n";
        text += "eye = " + vec(camera.eye) + "\n";
        text += "look_at = " + vec(centre) + "\n";
        text += "fov = " + number(fov) + "\n";
        said.push_back("framing the window from " + from + ", a field of view of " +
                       degreesText(fov));
    }
    if (request.eye || !request.classicView) {
        const std::vector<Vec> footprint = footprintOf(camera, ground);
        view.needed = marginsFor(footprint, window, request.eye ? &camera.eye : nullptr);
        view.wanted = request.eye ? view.needed
                                  : marginsFor(footprintOf(firstCamera, ground), window, nullptr);
        for (const Vec& p : footprint)
            view.footprint.push_back(std::isfinite(p.x) ? placement.frameOf(p.x, p.z)
                                                        : FramePoint{NaN, NaN});
        said.push_back(reach(camera, ground, perUnit, picture));
    }
    if (request.sun || request.sunTime) {
        double azimuth = 0;
        double elevation = 0;
        std::string when;
        if (request.sunTime) {
            const SunPosition sun = sunPosition(*request.sunTime, place[0], place[1]);
            if (!(sun.elevation > 0)) {
                view.error = "the sun stands " + fixed(-sun.elevation, 1) +
                             " degrees below the horizon at " + latLon(place) + " at " +
                             request.sunTimeText;
                return view;
            }
            azimuth = sun.azimuth;
            elevation = sun.elevation;
            when = " at " + request.sunTimeText;
        } else {
            azimuth = (*request.sun)[0];
            elevation = (*request.sun)[1];
        }
        const std::optional<Vec> level = placement.toward(place, azimuth);
        if (!level) {
            view.error = "the window's frame has no direction at " + latLon(place);
            return view;
        }
        const double e = elevation * Radians;
        const Vec sun = normalised({std::cos(e) * level->x, std::sin(e), std::cos(e) * level->z});
        text += "# sun: azimuth " + fixed(azimuth, 2) + ", elevation " + fixed(elevation, 2) +
                " degrees" + when + "\n";
        text += "sun = " + vec(sun) + "\n";
        said.push_back("the sun" + when + " at azimuth " + fixed(azimuth, 1) + ", " +
                       degreesText(elevation) + " up");
    }
    view.text = text;
    view.summary = "view: ";
    for (std::size_t i = 0; i < said.size(); ++i) view.summary += (i ? "; " : "") + said[i];
    return view;
}
