#include "tools/elevation/place_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/elevation/solar_position.h"
#include "tools/scenes/numbers.h"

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
        const FramePoint share = windowShare(framing.window, p);
        // Sample c's centre lies at u = (c + 0.5) / width, and at x = 191 c / (width - 1).
        return {true, (share.x * form.width - 0.5) * (MapWidth - 1) / (form.width - 1),
                (share.y * form.height - 0.5) * (MapHeight - 1) / (form.height - 1)};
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

// Whether a camera sees any of the map: rays through a grid of the
// picture's pixels, its edges included, marched over the map's heights.
bool seesTheMap(const MappedHeights& m, Vec eye, Vec forward, double fov) {
    constexpr int Across = 17;
    constexpr int Down = 12;
    const Vec right = normalised({-forward.z, 0, forward.x});
    const Vec up{right.y * forward.z - right.z * forward.y,
                 right.z * forward.x - right.x * forward.z,
                 right.x * forward.y - right.y * forward.x};
    const double halfWidth = std::tan(fov / 2 * Radians);
    const double halfHeight = halfWidth / PictureAspect;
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
    for (int j = 0; j < Down; ++j)
        for (int i = 0; i < Across; ++i) {
            const double a = (2.0 * i / (Across - 1) - 1) * halfWidth;
            const double b = (2.0 * j / (Down - 1) - 1) * halfHeight;
            const Vec d = normalised(forward + a * right + b * up);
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

PlaceView placeView(const ViewRequest& request, const Framing& framing,
                    const MappedHeights& heights, double facing) {
    PlaceView view;
    if (!request.given()) return view;
    if (!framing.frame.located) {
        view.error =
            "it has no coordinate system, so the view's latitudes, longitudes and azimuths have "
            "no place on it";
        return view;
    }
    const Placement placement{framing, heights.form};
    const double metresPerUnit = heights.metresPerStep();
    auto units = [&](double metres) { return heights.flat ? 0.0 : metres / metresPerUnit; };
    std::string text =
        "# The view, written by scenegen in scene units: x 0 to 191 across, z 0 to 127\n"
        "# from the far edge to the near one, y up.\n";
    std::vector<std::string> said;
    std::array<double, 2> place{framing.frame.latitude, framing.frame.longitude};
    if (request.eye) {
        place = *request.eye;
        const Placed eye = placement.at(*request.eye);
        if (!onMap(eye)) {
            view.error =
                "--eye " + latLon(*request.eye) + " lies outside the map (" +
                (eye.ok ? where(eye) : std::string("it has no place in the window's frame")) + ")";
            return view;
        }
        const double ground = groundAt(heights, eye.x, eye.z);
        const double groundMetres = heights.heightOfUnits(ground);
        double y = 0;
        std::string above;
        if (request.eyeAltitude) {
            y = heights.unitsOf(*request.eyeAltitude);
            above = fixed(*request.eyeAltitude, 0) + " m above sea level";
        } else {
            const double metres = request.eyeHeight.value_or(DefaultEyeHeight);
            y = ground + units(metres);
            above = number(metres) + " m above the ground";
        }
        if (!(y > ground)) {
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
        const double fov = request.fov.value_or(DefaultFov);
        if (!seesTheMap(heights, eyePoint, forward, fov)) {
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
