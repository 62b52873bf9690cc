/*
 * Turns a seed and a position into repeatable noise without stored random values. Each lattice
 * corner is wrapped to the layer's period and hashed to one of sixteen gradients; gradientNoise
 * blends the four corners around a point, and the fractal and ridged sums stack octaves of it.
 * Only Rng carries state from call to call, so noise can be sampled in any order.
 */
#include "tools/scenes/scene_noise.h"

#include <cmath>

namespace {

// Sixteen unit directions, 22.5 degrees apart, written out so that no
// platform's sine and cosine decide the pattern.
constexpr float GradX[16] = {
    1.0f,  0.92387953f,  0.70710678f,  0.38268343f,  0.0f, -0.38268343f, -0.70710678f, -0.92387953f,
    -1.0f, -0.92387953f, -0.70710678f, -0.38268343f, 0.0f, 0.38268343f,  0.70710678f,  0.92387953f};
constexpr float GradY[16] = {0.0f,  0.38268343f,  0.70710678f,  0.92387953f,
                             1.0f,  0.92387953f,  0.70710678f,  0.38268343f,
                             0.0f,  -0.38268343f, -0.70710678f, -0.92387953f,
                             -1.0f, -0.92387953f, -0.70710678f, -0.38268343f};

// The remainder takes the sign of i, hence the shift: with period 6, cell -1 becomes 5 and cell 6
// becomes 0. The period must be positive.
int wrapCell(int i, int period) {
    const int r = i % period;
    return r < 0 ? r + period : r;
}

std::uint64_t cellHash(const NoiseLayer& layer, int i, int j) {
    const auto u =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(wrapCell(i, layer.periodX)));
    const auto v =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(wrapCell(j, layer.periodY)));
    return mix64(layer.seed ^ mix64((u << 32) | v));
}

// Slope and curvature are zero at t = 0 and t = 1, so neighbouring cells join without creases.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float corner(const NoiseLayer& layer, int i, int j, float dx, float dy) {
    const unsigned g = static_cast<unsigned>(cellHash(layer, i, j) >> 60);
    return GradX[g] * dx + GradY[g] * dy;
}

// The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24, never 1.
float hashUnit(std::uint64_t h) { return static_cast<float>(h >> 40) * (1.0f / 16777216.0f); }

// The periods double along with the callers' coordinate scale, so every octave still tiles over
// the same span; a seed of its own keeps its pattern from echoing the others.
NoiseLayer octave(const NoiseLayer& layer, int i) {
    const int scale = 1 << i;
    return {mix64(layer.seed + static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull),
            layer.periodX * scale, layer.periodY * scale};
}

}  // namespace

std::uint64_t mix64(std::uint64_t v) {
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

std::uint64_t nextU64(Rng& rng) {
    rng.state += 0x9E3779B97F4A7C15ull;
    return mix64(rng.state);
}

float nextUnit(Rng& rng) { return hashUnit(nextU64(rng)); }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

float gradientNoise(const NoiseLayer& layer, float x, float y) {
    // Floor, not a plain cast, which would round towards zero: x = -0.25 gives cell -1 and dx =
    // 0.75.
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int i = static_cast<int>(fx);
    const int j = static_cast<int>(fy);
    const float dx = x - fx;
    const float dy = y - fy;
    const float n00 = corner(layer, i, j, dx, dy);
    const float n10 = corner(layer, i + 1, j, dx - 1.0f, dy);
    const float n01 = corner(layer, i, j + 1, dx, dy - 1.0f);
    const float n11 = corner(layer, i + 1, j + 1, dx - 1.0f, dy - 1.0f);
    const float u = fade(dx);
    const float v = fade(dy);
    return lerp(lerp(n00, n10, u), lerp(n01, n11, u), v);
}

float fractalNoise(const NoiseLayer& layer, float x, float y, int octaves) {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float norm = 0.0f;
    float scale = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * gradientNoise(octave(layer, i), x * scale, y * scale);
        norm += amplitude;
        amplitude *= 0.5f;
        scale *= 2.0f;
    }
    // Needs at least one octave, or this is 0 / 0.
    return sum / norm * 1.4f;
}

float ridgedNoise(const NoiseLayer& layer, float x, float y, int octaves) {
    float sum = 0.0f;
    float norm = 0.0f;
    float amplitude = 1.0f;
    float weight = 1.0f;
    float scale = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        float signal =
            1.0f - std::fabs(gradientNoise(octave(layer, i), x * scale, y * scale) * 1.4f);
        signal = signal * signal * weight;
        // Damps the next octave in the hollows: a signal of 0.1 passes a fifth of it, 0.5 or more
        // all of it.
        weight = clamp01(signal * 2.0f);
        sum += signal * amplitude;
        norm += amplitude;
        amplitude *= 0.5f;
        scale *= 2.0f;
    }
    return sum / norm;
}
