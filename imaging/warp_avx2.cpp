// The AVX2 form of the plan's per-frame kernel: eight pixels a step, the neighbours fetched
// with gathers. Chosen at run time where the processor has AVX2; the reasons the kept lanes
// equal the plain form are in warp_kernels.h.
#include "imaging/warp_kernels.h"

#if defined(__x86_64__)

#include <cstring>

#include <immintrin.h>

#define KYCAP_AVX2 __attribute__((target("avx2")))

namespace kycap::imaging::detail {

namespace {

KYCAP_AVX2 inline __m256i toByte(__m256 z) noexcept {
    return _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(z, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

} // namespace

KYCAP_AVX2 void warpAvx2(const PlanTables& plan, const std::uint8_t* source,
                         std::uint8_t* output) noexcept {
    const int* base = reinterpret_cast<const int*>(source);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i offsetMask = _mm256_set1_epi32(static_cast<int>(kTapOffset));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2);
    const __m256i belowRow = _mm256_set1_epi32(plan.sourceWidth - 2);
    const __m256 margin = _mm256_set1_ps(kCertainMargin);
    const __m256i pack = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::int32_t i = 0;
    for (; i + 8 <= plan.pixels; i += 8) {
        const __m256i tap = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.taps + i));
        const __m256i outside = _mm256_srai_epi32(tap, 31);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(outside)) == 0xFF) {
            std::memset(output + i, 255, 8);
            continue;
        }
        const __m256i exact = _mm256_srai_epi32(_mm256_slli_epi32(tap, 1), 31);
        const __m256i offset = _mm256_and_si256(tap, offsetMask);
        // Each gather reads the 32-bit word that ends with the two neighbours of a row, so it
        // starts 2 bytes before them; lanes whose offset is below 2 read nothing and take the
        // plain form, and so read no byte before the source.
        const __m256i fetch = _mm256_andnot_si256(outside, _mm256_cmpgt_epi32(offset, one));
        const __m256i top = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base,
                                                        _mm256_sub_epi32(offset, two), fetch, 1);
        const __m256i bottom = _mm256_mask_i32gather_epi32(
            _mm256_setzero_si256(), base, _mm256_add_epi32(offset, belowRow), fetch, 1);
        // quad = p00 | p10 << 8 | p01 << 16 | p11 << 24
        const __m256i quad = _mm256_blend_epi16(_mm256_srli_epi32(top, 16), bottom, 0xAA);
        const __m256i i00 = _mm256_and_si256(quad, lowByte);
        const __m256i same =
            _mm256_cmpeq_epi32(quad, _mm256_mullo_epi32(i00, _mm256_set1_epi32(0x01010101)));
        const __m256 p00 = _mm256_cvtepi32_ps(i00);
        const __m256 p10 =
            _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(quad, 8), lowByte));
        const __m256 p01 =
            _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(quad, 16), lowByte));
        const __m256 p11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(quad, 24));
        const __m256 fx = _mm256_loadu_ps(plan.fx + i);
        const __m256 fy = _mm256_loadu_ps(plan.fy + i);
        const __m256 l = _mm256_add_ps(p00, _mm256_mul_ps(_mm256_sub_ps(p01, p00), fy));
        const __m256 r = _mm256_add_ps(p10, _mm256_mul_ps(_mm256_sub_ps(p11, p10), fy));
        const __m256 v = _mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(r, l), fx));
        const __m256i low = toByte(_mm256_sub_ps(v, margin));
        const __m256i high = toByte(_mm256_add_ps(v, margin));
        const __m256i sure =
            _mm256_or_si256(_mm256_cmpeq_epi32(low, high), _mm256_or_si256(same, exact));
        const __m256i certain = _mm256_or_si256(_mm256_and_si256(sure, fetch), outside);
        const __m256i bytes32 = _mm256_or_si256(high, _mm256_and_si256(outside, lowByte));
        const __m256i bytes16 = _mm256_packus_epi32(bytes32, bytes32);
        const __m256i bytes8 =
            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(bytes16, bytes16), pack);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output + i), _mm256_castsi256_si128(bytes8));
        const int kept = _mm256_movemask_ps(_mm256_castsi256_ps(certain));
        if (kept != 0xFF)
            for (int lane = 0; lane < 8; ++lane)
                if (!(kept & (1 << lane)))
                    warpPlain(plan, source, output, i + lane, i + lane + 1);
    }
    warpPlain(plan, source, output, i, plan.pixels);
}

} // namespace kycap::imaging::detail

#endif
