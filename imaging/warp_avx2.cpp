// The AVX2 window kernel: two blocks of eight output pixels a step, their neighbours picked
// from their windows of the source with byte shuffles, blended with the table's fractions,
// and the lanes that are certain kept. Chosen at run time where the processor has AVX2 and FMA;
// why a kept lane equals the plain form is set out in warp_kernels.h.
#include "imaging/warp_kernels.h"

#include <cstddef>
#include <cstring>

#include <immintrin.h>

#define KYCAP_AVX2 __attribute__((target("avx2,fma")))
#define KYCAP_AVX2_INLINE KYCAP_AVX2 __attribute__((always_inline)) inline

namespace kycap::imaging::detail {

namespace {

// A byte-shuffle control that applies the pattern (source byte per result byte, 0x80 for 0)
// to every 32-bit lane, counting from the lane's own first byte.
KYCAP_AVX2_INLINE __m256i spread(std::uint32_t pattern) noexcept {
    const __m256i lane = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404,
                                           0x08080808, 0x0C0C0C0C);
    // Bytes with the high bit set stay 0x8x, which still selects zero.
    return _mm256_add_epi8(_mm256_set1_epi32(static_cast<int>(pattern)), lane);
}

// One row of both windows, one in each half.
KYCAP_AVX2_INLINE __m256i windowRows(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t offset) noexcept {
    return _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + offset)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + offset)));
}

// One block whose neighbours are in quad (p00 | p10 << 8 | p01 << 16 | p11 << 24).
KYCAP_AVX2_INLINE void finishBlock(const PlanTables& plan, const std::uint8_t* source,
                                   std::uint8_t* output, std::int32_t first,
                                   const std::uint8_t* picks, bool allBlend,
                                   __m256i quad) noexcept {
    const __m256 margin = _mm256_set1_ps(kCertainMargin);
    const __m256i same = _mm256_cmpeq_epi32(quad, _mm256_shuffle_epi8(quad, spread(0x00000000)));
    const __m256 p00 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808000)));
    const __m256 p10 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808001)));
    const __m256 p01 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808002)));
    const __m256 p11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(quad, 24));
    const __m256 fx = _mm256_loadu_ps(plan.fx + first), fy = _mm256_loadu_ps(plan.fy + first);
    // Fused: one rounding where the bound allows two (see warp_kernels.h).
    const __m256 l = _mm256_fmadd_ps(_mm256_sub_ps(p01, p00), fy, p00);
    const __m256 r = _mm256_fmadd_ps(_mm256_sub_ps(p11, p10), fy, p10);
    const __m256 v = _mm256_fmadd_ps(_mm256_sub_ps(r, l), fx, l);
    // The byte of hi = v + margin, truncated; certain when lo = v - margin is not below it
    // (warp_kernels.h). In a block of blends |v| stays below 1300, so the conversion is in
    // range; elsewhere an outside lane may hold anything and is clamped first (max(NaN, 0)
    // is 0).
    __m256 hi = _mm256_add_ps(v, margin);
    if (!allBlend)
        hi = _mm256_min_ps(_mm256_max_ps(hi, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i high = _mm256_cvttps_epi32(hi);
    const __m256 lowEnough =
        _mm256_cmp_ps(_mm256_sub_ps(v, margin), _mm256_cvtepi32_ps(high), _CMP_GE_OQ);
    __m256i certain = _mm256_or_si256(_mm256_castps_si256(lowEnough), same);
    __m256i bytes32 = high;
    if (!allBlend) {
        // Outside lanes are 255; copies select one neighbour exactly (fractions 0 and 1).
        const __m256i kind = _mm256_srli_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(picks))),
            kPickKindShift);
        const __m256i outside = _mm256_cmpeq_epi32(kind, _mm256_set1_epi32(kKindOutside));
        const __m256i copy = _mm256_cmpeq_epi32(kind, _mm256_set1_epi32(kKindCopy));
        certain = _mm256_or_si256(certain, _mm256_or_si256(outside, copy));
        bytes32 = _mm256_or_si256(high, _mm256_and_si256(outside, _mm256_set1_epi32(0xFF)));
    }
    const __m256i bytes16 = _mm256_packus_epi32(bytes32, bytes32);
    const __m256i bytes8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(bytes16, bytes16),
                                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(output + first), _mm256_castsi256_si128(bytes8));
    const int kept = _mm256_movemask_ps(_mm256_castsi256_ps(certain));
    if (kept != 0xFF)
        for (int lane = 0; lane < kBlockPixels; ++lane)
            if (!(kept & (1 << lane)))
                warpPlain(plan, source, output, first + lane, first + lane + 1);
}

} // namespace

KYCAP_AVX2 void warpAvx2(const PlanTables& plan, const std::uint8_t* source,
                         std::uint8_t* output) noexcept {
    const WindowTables& t = *plan.window;
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    const std::int32_t outputWidth = t.outputWidth, blocksPerRow = t.blocksPerRow;
    const __m256i columnBits = _mm256_set1_epi16(0x0F);
    const __m256i nextColumn = _mm256_set1_epi16(0x0100);
    const __m256i secondRow = _mm256_set1_epi16(kPickSecondRow);
    for (std::int32_t r = 0; r < t.outputHeight; ++r) {
        const std::int32_t* blocks = t.blocks + std::size_t(r) * blocksPerRow;
        const std::uint8_t* picks = t.picks + std::size_t(r) * blocksPerRow * kBlockPixels;
        const std::int32_t rowStart = r * outputWidth;
        for (std::int32_t b = 0; b < blocksPerRow; ++b) {
            const std::int32_t a = blocks[b];
            const std::int32_t firstA = rowStart + blockColumn(b, outputWidth);
            if (a == kBlockOutside) {
                std::memset(output + firstA, 255, kBlockPixels);
                continue;
            }
            if (a == kBlockPlain) {
                warpPlain(plan, source, output, firstA, firstA + kBlockPixels);
                continue;
            }
            // This block and the next one if it has a window too (else this one twice), one
            // in each half of the vectors.
            const bool pair = b + 1 < blocksPerRow && blocks[b + 1] >= 0;
            const std::int32_t nb = pair ? b + 1 : b;
            const std::int32_t n = blocks[nb];
            const std::int32_t firstN = rowStart + blockColumn(nb, outputWidth);
            const std::uint8_t* picksA = picks + b * kBlockPixels;
            const std::uint8_t* picksN = picks + nb * kBlockPixels;
            // The pick bytes widened to 16-bit lanes, each made into the byte-shuffle indices
            // of its left and right neighbour.
            const __m256i picked = _mm256_cvtepu8_epi16(
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(picksA)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(picksN))));
            const __m256i column = _mm256_and_si256(picked, columnBits);
            const __m256i pick =
                _mm256_add_epi16(_mm256_or_si256(column, _mm256_slli_epi16(column, 8)), nextColumn);
            const __m256i second =
                _mm256_cmpeq_epi16(_mm256_and_si256(picked, secondRow), secondRow);
            const std::uint8_t* wa = source + (a & kBlockOffset);
            const std::uint8_t* wn = source + (n & kBlockOffset);
            const __m256i s1 = _mm256_shuffle_epi8(windowRows(wa, wn, width), pick);
            const __m256i upper =
                _mm256_blendv_epi8(_mm256_shuffle_epi8(windowRows(wa, wn, 0), pick), s1, second);
            const __m256i below = _mm256_blendv_epi8(
                s1, _mm256_shuffle_epi8(windowRows(wa, wn, 2 * width), pick), second);
            // Per half: pixels 0-3 in the low, 4-7 in the high unpack; regroup by block.
            const __m256i low = _mm256_unpacklo_epi16(upper, below);
            const __m256i high = _mm256_unpackhi_epi16(upper, below);
            finishBlock(plan, source, output, firstA, picksA, (a & kBlockAllBlend) != 0,
                        _mm256_permute2x128_si256(low, high, 0x20));
            if (pair) {
                finishBlock(plan, source, output, firstN, picksN, (n & kBlockAllBlend) != 0,
                            _mm256_permute2x128_si256(low, high, 0x31));
                b = nb;
            }
        }
    }
}

} // namespace kycap::imaging::detail
