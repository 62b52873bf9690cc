// The same subtraction, product, max and min per lane as laneHits, with the
// same operands in the same order (_mm256_max_ps and _mm_max_ps both give
// "a > b ? a : b", NaN included), and nothing fused, so every lane has the
// bits of the four-wide test.
#include "spatial/box_tree_avx2.h"

#include "common/wide_kernels.h"
#include "spatial/box_tree.h"

#if LANDSCAPE_AVX2_KERNELS
#include <immintrin.h>

namespace {

// The entry and exit of lines 2j and 2j + 1 for the node's four lanes. With
// Signs of 0 to 7 (WidePacket::signs) every line has those signs and the
// planes are picked when compiling; with -1 lane by lane.
struct PairSlabs {
    __m256 nearL, farL;
};
template <int Signs>
AVX2_KERNEL inline PairSlabs pairSlabs(const BoxNode& node, const WidePacket& rays, int j) {
    __m256 nearL = _mm256_set1_ps(-INFINITY), farL = _mm256_set1_ps(INFINITY);
    for (int k = 0; k < 3; ++k) {
        const __m256 lo = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(node.lo[k]));
        const __m256 hi = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(node.hi[k]));
        const __m256 s = _mm256_loadu_ps(rays.s[k][j]), r = _mm256_loadu_ps(rays.r[k][j]);
        // A line's entry plane is hi where d < 0, where r = 1 / d has its
        // sign bit set (|d| >= 2^-20 in a usable line: r is never zero).
        __m256 entry, exit;
        if constexpr (Signs < 0) {
            entry = _mm256_blendv_ps(lo, hi, r);
            exit = _mm256_blendv_ps(hi, lo, r);
        } else {
            entry = Signs >> k & 1 ? hi : lo;
            exit = Signs >> k & 1 ? lo : hi;
        }
        nearL = _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(entry, s), r), nearL);
        farL = _mm256_min_ps(_mm256_mul_ps(_mm256_sub_ps(exit, s), r), farL);
    }
    return {nearL, farL};
}

AVX2_KERNEL void everyPair(const BoxNode& node, const WidePacket& rays, const float nearLimit[4],
                           float farLimit, float (*nearT)[4], int hits[4], float nearest[4]) {
    __m128 key = _mm_set1_ps(INFINITY);
    for (int j = 0; j < 2; ++j) {
        const auto [nearL, farL] = pairSlabs<-1>(node, rays, j);
        const __m256 limit =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(nearLimit[2 * j])),
                                 _mm_set1_ps(nearLimit[2 * j + 1]), 1);
        // !(a > b) lane by lane, NaN included, as notGreaterMask.
        const __m256 met =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(nearL, farL, _CMP_NGT_UQ),
                                        _mm256_cmp_ps(nearL, limit, _CMP_NGT_UQ)),
                          _mm256_cmp_ps(_mm256_set1_ps(farLimit), farL, _CMP_NGT_UQ));
        const int mask = _mm256_movemask_ps(met);
        hits[2 * j] = mask & 15;
        hits[2 * j + 1] = mask >> 4;
        const __m256 entries = _mm256_blendv_ps(_mm256_set1_ps(INFINITY), nearL, met);
        _mm256_storeu_ps(nearT[2 * j], entries);
        key = _mm_min_ps(
            _mm_min_ps(_mm256_castps256_ps128(entries), _mm256_extractf128_ps(entries, 1)), key);
    }
    _mm_storeu_ps(nearest, key);
}

// The same test with no near limit and no entries: bit 4 i + lane for line i.
template <int Signs>
AVX2_KERNEL unsigned everyPairMet(const BoxNode& node, const WidePacket& rays, float farLimit) {
    unsigned met = 0;
    for (int j = 0; j < 2; ++j) {
        const auto [nearL, farL] = pairSlabs<Signs>(node, rays, j);
        const __m256 hit =
            _mm256_and_ps(_mm256_cmp_ps(nearL, farL, _CMP_NGT_UQ),
                          _mm256_cmp_ps(_mm256_set1_ps(farLimit), farL, _CMP_NGT_UQ));
        met |= static_cast<unsigned>(_mm256_movemask_ps(hit)) << (8 * j);
    }
    return met;
}

}  // namespace

unsigned wideLanesMet(const BoxNode& node, const WidePacket& rays, float farLimit) {
    switch (rays.signs) {
        case 0:
            return everyPairMet<0>(node, rays, farLimit);
        case 1:
            return everyPairMet<1>(node, rays, farLimit);
        case 2:
            return everyPairMet<2>(node, rays, farLimit);
        case 3:
            return everyPairMet<3>(node, rays, farLimit);
        case 4:
            return everyPairMet<4>(node, rays, farLimit);
        case 5:
            return everyPairMet<5>(node, rays, farLimit);
        case 6:
            return everyPairMet<6>(node, rays, farLimit);
        case 7:
            return everyPairMet<7>(node, rays, farLimit);
        default:
            return everyPairMet<-1>(node, rays, farLimit);
    }
}

void wideLaneHits(const BoxNode& node, const WidePacket& rays, const float nearLimit[4],
                  float farLimit, float (*nearT)[4], int hits[4], float nearest[4]) {
    everyPair(node, rays, nearLimit, farLimit, nearT, hits, nearest);
}

#else

void wideLaneHits(const BoxNode&, const WidePacket&, const float*, float, float (*)[4], int*,
                  float*) {}

unsigned wideLanesMet(const BoxNode&, const WidePacket&, float) { return 0; }

#endif
