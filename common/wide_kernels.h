// Kernels with a second version for AVX2, built on x86-64 with GCC or Clang
// (not on Windows: GCC there does not realign the stack for spilled 256-bit
// registers) and chosen when running by what the processor has, one way for
// all of them: runsAvx2Kernels(). Both versions do IEEE single-precision
// lanes and nothing is fused (contraction is off), so both give the same
// bits; the wider one only does eight floats at a time instead of four.
//
// A hand-written kernel (the box tree's lane test) is declared AVX2_KERNEL
// and called only where runsAvx2Kernels() holds. A loop that the compiler
// vectorises (the effects') is declared WIDE_LOOP and called as
// wideLoop<loop>(arguments...): it is compiled once for the baseline and once
// for AVX2, and the call takes the one the processor runs. Neither version
// is inlined into its caller: inlined into the loop around it, GCC at -O3 may
// interchange or jam the two loops, and the result no longer vectorises.
#pragma once

#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define LANDSCAPE_AVX2_KERNELS 1
#define AVX2_KERNEL __attribute__((target("avx2")))
inline bool runsAvx2Kernels() { return __builtin_cpu_supports("avx2"); }
#else
#define AVX2_KERNEL
inline bool runsAvx2Kernels() { return false; }
#endif

#define WIDE_LOOP [[gnu::always_inline]] inline

template <auto Loop, class... Args>
[[gnu::noinline]] void baselineLoop(Args&&... args) {
    Loop(std::forward<Args>(args)...);
}

#if LANDSCAPE_AVX2_KERNELS
template <auto Loop, class... Args>
[[gnu::noinline]] AVX2_KERNEL void avx2Loop(Args&&... args) {
    Loop(std::forward<Args>(args)...);
}
#endif

template <auto Loop, class... Args>
void wideLoop(Args&&... args) {
#if LANDSCAPE_AVX2_KERNELS
    if (runsAvx2Kernels()) {
        avx2Loop<Loop>(std::forward<Args>(args)...);
        return;
    }
#endif
    baselineLoop<Loop>(std::forward<Args>(args)...);
}
