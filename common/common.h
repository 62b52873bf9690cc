// Shared types, scene constants and the small numeric helpers every stage uses.
//
// Arithmetic note: every value is a float and every formula is evaluated left
// to right as written, one rounding per operation (the build disables FMA
// contraction). The helpers below keep their operand order on purpose: with a
// NaN operand minOf/maxOf return the second operand and clampFloat returns v.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

struct Vec3 {
    float x;
    float y;
    float z;
};

inline constexpr Vec3 EyePoint{128.0f, 128.0f, 192.0f};
// (-15, 7, 5) / sqrt(299), the unit vector towards the sun.
inline constexpr Vec3 LightDirection{-0.8674724f, 0.40482044f, 0.28915748f};
inline constexpr float SkyDepth = 1000000.0f;

inline constexpr int ImageWidth = 600;
inline constexpr int ImageHeight = 400;
inline constexpr int PixelCount = ImageWidth * ImageHeight;
inline constexpr int MapWidth = 192;
inline constexpr int MapHeight = 128;

// 192 x 128 heights, cell (x, y) at 192 * y + x, row 0 = first stored row.
using HeightMap = std::vector<std::uint8_t>;
// Elements of a vector with this allocator start uninitialised: for buffers
// that are filled in parallel before they are read, so that no thread zeroes
// the whole buffer first. Kind tells buffers of the same elements apart.
template <class T, class Kind = void>
struct UninitializedAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U, Kind>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U, Kind>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) {
        return true;
    }
};

// The float pictures are written whole by the stage that fills them (the
// tracing, each effect) before anything reads them.
// 600 x 400 RGB floats, pixel (x, y) channel k at 3 * (600 * y + x) + k. The
// WorkImage and the BlurImage are pictures of this kind too (the driver swaps
// the ColorBuffer and the WorkImage between the effects): their names say
// what each does, not another kind.
using ColorBuffer = std::vector<float, UninitializedAllocator<float>>;
using WorkImage = ColorBuffer;
using BlurImage = ColorBuffer;
// 600 x 400 floats, pixel (x, y) at 600 * y + x: a kind of its own, which no
// picture of colours can be taken for.
struct DepthKind;
using DepthBuffer = std::vector<float, UninitializedAllocator<float, DepthKind>>;
// 600 x 400 RGB bytes in the ColorBuffer's arrangement.
using OutputImage = std::vector<std::uint8_t>;

inline float minOf(float a, float b) { return b > a ? a : b; }
inline float maxOf(float a, float b) { return a > b ? a : b; }

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline float clampFloat(float v, float lo, float hi) { return lo > v ? lo : (v > hi ? hi : v); }

// The linear map taking a to c and b to d, always in this form: the
// simplified forms round differently.
constexpr float remap(float a, float b, float c, float d, float e) {
    return c + ((c - d) / (a - b)) * (e - a);
}
