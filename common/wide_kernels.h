// The effects' inner loops, which the compiler vectorises along a row, get a
// second version for AVX2 on x86-64 Linux, picked when the program is loaded
// by what the processor has. The lanes are IEEE single precision in both
// versions and nothing is fused (no FMA: contraction is off), so both give
// the same bits; the wider one only does eight pixels at a time instead of
// four. Elsewhere, and in sanitizer builds, there is only the baseline.
//
// Either way the function is never inlined: inlined into the loop around it,
// GCC at -O3 may interchange or jam the two loops, and the result no longer
// vectorises (a multiversioned function is called through the loader).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LANDSCAPE_NO_WIDE_LOOPS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LANDSCAPE_NO_WIDE_LOOPS 1
#endif

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(LANDSCAPE_NO_WIDE_LOOPS)
#define WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_LOOP [[gnu::noinline]]
#endif
