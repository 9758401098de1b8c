// The SSE2 form of the plan's per-frame kernel: four pixels a step. The reasons the kept lanes
// equal the plain form are in warp_kernels.h.
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "imaging/warp_kernels.h"

namespace kycap::imaging::detail {

namespace {

// Gives p[0], p[1], p[width], p[width + 1] from the low byte up on little-endian x86: 10, 20 over
// 30, 40 become 0x281E140A. So p10 in the kernel is the right neighbour and p01 the lower one.
// Each memcpy reads exactly two bytes, at any alignment.
inline std::uint32_t neighbours(const std::uint8_t* p, std::size_t width) noexcept {
    std::uint16_t top, bottom;
    std::memcpy(&top, p, 2);
    std::memcpy(&bottom, p + width, 2);
    return top | (std::uint32_t(bottom) << 16);
}

// b(z) = trunc(min(max(z, 0), 255)): in range for the conversion whatever z is (not NaN).
inline __m128i toByte(__m128 z) noexcept {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

} // namespace

void warpSse2(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output) noexcept {
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128 margin = _mm_set1_ps(kCertainMargin);
    std::int32_t i = 0;
    for (; i + 4 <= plan.pixels; i += 4) {
        const __m128i tap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.taps + i));
        // Arithmetic shifts spread a flag bit over its lane as a mask: bit 31 directly, bit 30
        // after it is moved to the sign position.
        const __m128i outside = _mm_srai_epi32(tap, 31);
        const __m128i exact = _mm_srai_epi32(_mm_slli_epi32(tap, 1), 31);
        // Outside entries have offset 0, whose neighbours are inside the source too.
        const __m128i quad = _mm_set_epi32(
            static_cast<int>(neighbours(source + (plan.taps[i + 3] & kTapOffset), width)),
            static_cast<int>(neighbours(source + (plan.taps[i + 2] & kTapOffset), width)),
            static_cast<int>(neighbours(source + (plan.taps[i + 1] & kTapOffset), width)),
            static_cast<int>(neighbours(source + (plan.taps[i] & kTapOffset), width)));
        const __m128i i00 = _mm_and_si128(quad, lowByte);
        // Copies p00 into all four bytes, 0x07 to 0x0707 to 0x07070707, so one compare tells
        // whether the four neighbours are equal.
        __m128i same = _mm_or_si128(i00, _mm_slli_epi32(i00, 8));
        same = _mm_cmpeq_epi32(quad, _mm_or_si128(same, _mm_slli_epi32(same, 16)));
        const __m128 p00 = _mm_cvtepi32_ps(i00);
        const __m128 p10 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(quad, 8), lowByte));
        const __m128 p01 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(quad, 16), lowByte));
        const __m128 p11 = _mm_cvtepi32_ps(_mm_srli_epi32(quad, 24));
        const __m128 fx = _mm_loadu_ps(plan.fx + i);
        const __m128 fy = _mm_loadu_ps(plan.fy + i);
        const __m128 l = _mm_add_ps(p00, _mm_mul_ps(_mm_sub_ps(p01, p00), fy));
        const __m128 r = _mm_add_ps(p10, _mm_mul_ps(_mm_sub_ps(p11, p10), fy));
        const __m128 v = _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(r, l), fx));
        const __m128i low = toByte(_mm_sub_ps(v, margin));
        const __m128i high = toByte(_mm_add_ps(v, margin));
        // v = 100.3 gives 100 on both sides and is kept; v = 99.9999 gives 99 and 100 and is
        // redone. An exact 100 also gives 99 and 100, which is why same and exact lanes need their
        // own masks.
        const __m128i certain = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(low, high), same),
                                             _mm_or_si128(exact, outside));
        // high lies within 0 to 255, so the OR with 0xFF gives exactly 255 and the two packs below
        // never saturate.
        const __m128i bytes32 = _mm_or_si128(high, _mm_and_si128(outside, lowByte));
        const __m128i bytes16 = _mm_packs_epi32(bytes32, bytes32);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(bytes16, bytes16));
        // Stores all four bytes, uncertain ones included; the lane loop must come after it to
        // overwrite those.
        std::memcpy(output + i, &bytes, 4);
        const int kept = _mm_movemask_ps(_mm_castsi128_ps(certain));
        if (kept != 0xF)
            for (int lane = 0; lane < 4; ++lane)
                if (!(kept & (1 << lane)))
                    warpPlain(plan, source, output, i + lane, i + lane + 1);
    }
    // Finishes the last zero to three pixels: with 10 pixels, i ends at 8 and two remain.
    warpPlain(plan, source, output, i, plan.pixels);
}

} // namespace kycap::imaging::detail
