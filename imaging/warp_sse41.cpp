// The SSE4.1 window kernel: the AVX2 kernel's steps (warp_avx2.cpp), narrow and wide blocks
// alike, for one block of eight output pixels at a time in 128-bit registers, with separate
// multiplies and adds, for processors without AVX2. Why a kept lane equals the plain form is set
// out in warp_kernels.h (the bound there is that of the unfused blend).
#include <cstddef>
#include <cstring>

#include <smmintrin.h>

#include "imaging/warp_kernels.h"

#define KYCAP_SSE41 __attribute__((target("sse4.1")))
#define KYCAP_SSE41_INLINE KYCAP_SSE41 __attribute__((always_inline)) inline

namespace kycap::imaging::detail {

namespace {

// A byte-shuffle control that applies the pattern (source byte per result byte, 0x80 for 0)
// to every 32-bit lane, counting from the lane's own first byte.
KYCAP_SSE41_INLINE __m128i spread(std::uint32_t pattern) noexcept {
    return _mm_add_epi8(_mm_set1_epi32(static_cast<int>(pattern)),
                        _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C));
}

// One row of a window, picked.
KYCAP_SSE41_INLINE __m128i pickRow(const std::uint8_t* row, __m128i pick) noexcept {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), pick);
}

// Rows r and r + 1 of a narrow half (warp_window.h), eight bytes each, in one register.
KYCAP_SSE41_INLINE __m128i rowPair(const std::uint8_t* top, std::size_t width) noexcept {
    const __m128d upper = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)));
    return _mm_castpd_si128(_mm_loadh_pd(upper, reinterpret_cast<const double*>(top + width)));
}

// The byte shuffle control of the narrow half whose pixels' columns start at byte half of
// columns: c, c + 1, 8 + c, 9 + c per pixel (warp_window.h).
KYCAP_SSE41_INLINE __m128i narrowControl(__m128i columns, int half) noexcept {
    const char h = static_cast<char>(half);
    const __m128i spread = _mm_setr_epi8(h, h, h, h, h + 1, h + 1, h + 1, h + 1, h + 2, h + 2,
                                         h + 2, h + 2, h + 3, h + 3, h + 3, h + 3);
    return _mm_add_epi8(_mm_shuffle_epi8(columns, spread),
                        _mm_setr_epi8(0, 1, 8, 9, 0, 1, 8, 9, 0, 1, 8, 9, 0, 1, 8, 9));
}

struct Blend {
    __m128i bytes32; // the byte of hi per lane
    __m128i certain; // all ones where that is the literal byte
};

// Four pixels whose neighbours are in quad (p00 | p10 << 8 | p01 << 16 | p11 << 24), with
// the certainty test of the AVX2 kernel. clamp: some lane may be outside, and hold anything.
KYCAP_SSE41_INLINE Blend blendFour(__m128i quad, const float* fx, const float* fy,
                                   bool clamp) noexcept {
    const __m128 margin = _mm_set1_ps(kCertainMargin);
    const __m128i same = _mm_cmpeq_epi32(quad, _mm_shuffle_epi8(quad, spread(0x00000000)));
    const __m128 p00 = _mm_cvtepi32_ps(_mm_shuffle_epi8(quad, spread(0x80808000)));
    const __m128 p10 = _mm_cvtepi32_ps(_mm_shuffle_epi8(quad, spread(0x80808001)));
    const __m128 p01 = _mm_cvtepi32_ps(_mm_shuffle_epi8(quad, spread(0x80808002)));
    const __m128 p11 = _mm_cvtepi32_ps(_mm_srli_epi32(quad, 24));
    const __m128 x = _mm_loadu_ps(fx), y = _mm_loadu_ps(fy);
    const __m128 l = _mm_add_ps(p00, _mm_mul_ps(_mm_sub_ps(p01, p00), y));
    const __m128 r = _mm_add_ps(p10, _mm_mul_ps(_mm_sub_ps(p11, p10), y));
    const __m128 v = _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(r, l), x));
    __m128 hi = _mm_add_ps(v, margin);
    if (clamp) // max(NaN, 0) is 0
        hi = _mm_min_ps(_mm_max_ps(hi, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i high = _mm_cvttps_epi32(hi);
    const __m128 lowEnough = _mm_cmpge_ps(_mm_sub_ps(v, margin), _mm_cvtepi32_ps(high));
    return {high, _mm_or_si128(_mm_castps_si128(lowEnough), same)};
}

} // namespace

KYCAP_SSE41 void warpSse41(const PlanTables& plan, const std::uint8_t* source,
                           std::uint8_t* output) noexcept {
    const WindowTables& t = *plan.window;
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    for (std::int32_t p = 0; p < t.blockCount; ++p) {
        const bool narrow = p < t.narrowBlocks;
        const NarrowBlock& n = t.blocks[p].narrow;
        const WindowBlock& block = t.blocks[p].wide; // when not narrow
        const std::int32_t first = narrow ? n.first : block.first;
        if (!narrow && block.window == kBlockOutside) {
            std::memset(output + first, 255, std::size_t(outsideBytes(block)));
            continue;
        }
        if (!narrow && block.window == kBlockPlain) {
            warpPlain(plan, source, output, first, first + kBlockPixels);
            continue;
        }
        __m128i low, high; // the quads of pixels 0-3 and 4-7
        if (narrow) {
            const __m128i columns = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(n.columns));
            low = _mm_shuffle_epi8(rowPair(source + n.window[0], width), narrowControl(columns, 0));
            high = _mm_shuffle_epi8(rowPair(source + n.window[1], width),
                                    narrowControl(columns, kHalfPixels));
        } else {
            const __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.picks));
            // Bit 4 of each control byte moved to bit 7, where the byte blend looks.
            const __m128i second = _mm_slli_epi16(pick, kPickSecondRowToBlendBit);
            const std::uint8_t* w = source + block.window;
            const __m128i s1 = pickRow(w + width, pick);
            const __m128i upper = _mm_blendv_epi8(pickRow(w, pick), s1, second);
            const __m128i below = _mm_blendv_epi8(s1, pickRow(w + 2 * width, pick), second);
            low = _mm_unpacklo_epi16(upper, below);
            high = _mm_unpackhi_epi16(upper, below);
        }
        const bool allBlend = p < t.blendBlocks;
        const Blend lo = blendFour(low, plan.fx + first, plan.fy + first, !allBlend);
        const Blend hi = blendFour(high, plan.fx + first + 4, plan.fy + first + 4, !allBlend);
        __m128i bytes16 = _mm_packus_epi32(lo.bytes32, hi.bytes32);
        __m128i certain = _mm_packs_epi32(lo.certain, hi.certain);
        if (!allBlend) {
            // Outside lanes are 255; copies select one neighbour exactly (fractions 0 and 1).
            const __m128i kind = _mm_and_si128(
                _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.picks)),
                               kPickKindShift),
                _mm_set1_epi16(kKindBits));
            const __m128i outside = _mm_cmpeq_epi16(kind, _mm_set1_epi16(kKindOutside));
            const __m128i copy = _mm_cmpeq_epi16(kind, _mm_set1_epi16(kKindCopy));
            certain = _mm_or_si128(certain, _mm_or_si128(outside, copy));
            bytes16 = _mm_or_si128(bytes16, _mm_and_si128(outside, _mm_set1_epi16(0xFF)));
        }
        // movlps: one instruction on every target (GCC's _mm_storel_epi64 takes two in 32-bit
        // code).
        _mm_storel_pi(reinterpret_cast<__m64*>(output + first),
                      _mm_castsi128_ps(_mm_packus_epi16(bytes16, bytes16)));
        const int kept = _mm_movemask_epi8(_mm_packs_epi16(certain, certain)) & 0xFF;
        if (kept != 0xFF)
            for (int lane = 0; lane < kBlockPixels; ++lane)
                if (!(kept & (1 << lane)))
                    warpPlain(plan, source, output, first + lane, first + lane + 1);
    }
}

} // namespace kycap::imaging::detail
