// The AVX2 window kernel, in two passes over each output row. The first predicts the positions
// of eight pixels at a time from the carried sums, corrects them with each pixel's info byte
// and keeps the fractions; the second picks the neighbours of two blocks at a time from their
// windows of the source with byte shuffles, blends, and keeps the lanes that are certain.
// Short chains of dependent steps let the processor overlap many blocks. Chosen at run time
// where the processor has AVX2 and FMA; why a kept lane equals the plain form is set out in
// warp_kernels.h.
#include "imaging/warp_kernels.h"

#if defined(__x86_64__)

#include <cstddef>
#include <cstring>

#include <immintrin.h>

#include "imaging/literal_rules.h"

#define KYCAP_AVX2 __attribute__((target("avx2,fma")))

namespace kycap::imaging::detail {

namespace {

KYCAP_AVX2 __attribute__((always_inline)) inline __m256i kindIs(__m256i info,
                                                                std::uint8_t kind) noexcept {
    return _mm256_cmpeq_epi32(_mm256_srli_epi32(info, kInfoKindShift), _mm256_set1_epi32(kind));
}

KYCAP_AVX2 __attribute__((always_inline)) inline __m256i
loadInfo(const std::uint8_t* info) noexcept {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(info)));
}

// A byte-shuffle control that applies the pattern (source byte per result byte, 0x80 for 0)
// to every 32-bit lane, counting from the lane's own first byte.
KYCAP_AVX2 __attribute__((always_inline)) inline __m256i spread(std::uint32_t pattern) noexcept {
    const __m256i lane = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404,
                                           0x08080808, 0x0C0C0C0C);
    // Bytes with the high bit set stay 0x8x, which still selects zero.
    return _mm256_add_epi8(_mm256_set1_epi32(static_cast<int>(pattern)), lane);
}

// Pass one: the fractions of the row's pixels. Lanes that are not blends or copies compute
// garbage, which pass two ignores.
KYCAP_AVX2 void rowFractions(const PlanTables& plan, std::int32_t r, float* fractions) noexcept {
    const WindowTables& t = *plan.window;
    const __m256 rowW = _mm256_set1_ps(t.rowW[r]);
    const __m256 rowX = _mm256_set1_ps(t.rowX[r]);
    const __m256 rowY = _mm256_set1_ps(t.rowY[r]);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 lastColumn = _mm256_set1_ps(static_cast<float>(plan.sourceWidth - 1));
    const __m256 lastRow = _mm256_set1_ps(static_cast<float>(t.sourceHeight - 1));
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i bias = _mm256_set1_epi32(kCorrectionBias);
    const std::uint8_t* info = t.info + std::size_t(r) * t.blocksPerRow * kBlockPixels;
    const std::int32_t* blocks = t.blocks + std::size_t(r) * t.blocksPerRow;
    for (std::int32_t b = 0; b < t.blocksPerRow; ++b) {
        if (blocks[b] < 0)
            continue;
        const __m256i code = loadInfo(info + b * kBlockPixels);
        // predictPosition, then each pattern corrected to the exact position.
        const float* sums = t.columnSums + b * 3 * kBlockPixels;
        const __m256 inverse = _mm256_div_ps(one, _mm256_add_ps(_mm256_loadu_ps(sums), rowW));
        const __m256 px =
            _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(sums + kBlockPixels), rowX), inverse);
        const __m256 py =
            _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(sums + 2 * kBlockPixels), rowY), inverse);
        const __m256i dx = _mm256_sub_epi32(_mm256_and_si256(code, seven), bias);
        const __m256i dy =
            _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(code, kInfoYShift), seven), bias);
        const __m256 x = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(px), dx));
        const __m256 y = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(py), dy));
        // x - trunc(x) is exact in single precision, as warpImage's fraction is.
        __m256 fxs = _mm256_sub_ps(x, _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        __m256 fys = _mm256_sub_ps(y, _mm256_round_ps(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        if (!(blocks[b] & kBlockAllBlend)) {
            // A plain copy selects one neighbour of its neighbourhood, which lies one step left
            // of the last column or one step above the last row: fractions of 1 or 0.
            const __m256 copy = _mm256_castsi256_ps(kindIs(code, kKindCopy));
            const __m256 right = _mm256_and_ps(_mm256_cmp_ps(x, lastColumn, _CMP_GE_OQ), one);
            const __m256 lower = _mm256_and_ps(_mm256_cmp_ps(y, lastRow, _CMP_GE_OQ), one);
            fxs = _mm256_blendv_ps(fxs, right, copy);
            fys = _mm256_blendv_ps(fys, lower, copy);
        }
        _mm256_storeu_ps(fractions + 2 * kBlockPixels * b, fxs);
        _mm256_storeu_ps(fractions + 2 * kBlockPixels * b + kBlockPixels, fys);
    }
}

// Pass two for one block whose neighbours are in quad (p00 | p10 << 8 | p01 << 16 | p11 << 24).
KYCAP_AVX2 __attribute__((always_inline)) inline void
finishBlock(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
            std::int32_t first, const float* fractions, const std::uint8_t* info, bool allBlend,
            __m256i quad) noexcept {
    const __m256 margin = _mm256_set1_ps(kCertainMargin);
    const __m256i same = _mm256_cmpeq_epi32(quad, _mm256_shuffle_epi8(quad, spread(0x00000000)));
    const __m256 p00 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808000)));
    const __m256 p10 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808001)));
    const __m256 p01 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808002)));
    const __m256 p11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(quad, 24));
    const float* fx = fractions;
    const float* fy = fractions + kBlockPixels;
    const __m256 fxs = _mm256_loadu_ps(fx), fys = _mm256_loadu_ps(fy);
    // Fused: one rounding where the bound allows two (see warp_kernels.h).
    const __m256 l = _mm256_fmadd_ps(_mm256_sub_ps(p01, p00), fys, p00);
    const __m256 r = _mm256_fmadd_ps(_mm256_sub_ps(p11, p10), fys, p10);
    const __m256 v = _mm256_fmadd_ps(_mm256_sub_ps(r, l), fxs, l);
    // The byte of hi = v + margin, truncated; certain when lo = v - margin is not below it,
    // for then both lie in [b, b + 1) (a negative hi truncates upward and is never certain;
    // b above 255 stands for 255, as packing saturates and the literal clamps). In a block of
    // blends |v| stays below 1300, so the conversion is in range; elsewhere lanes that
    // computed nothing meaningful are clamped first (max(NaN, 0) is 0).
    __m256 hi = _mm256_add_ps(v, margin);
    if (!allBlend)
        hi = _mm256_min_ps(_mm256_max_ps(hi, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i high = _mm256_cvttps_epi32(hi);
    const __m256 lowEnough =
        _mm256_cmp_ps(_mm256_sub_ps(v, margin), _mm256_cvtepi32_ps(high), _CMP_GE_OQ);
    __m256i certain = _mm256_or_si256(_mm256_castps_si256(lowEnough), same);
    __m256i bytes32 = high;
    int blends = 0xFF;
    if (!allBlend) {
        const __m256i code = loadInfo(info);
        const __m256i blend = kindIs(code, kKindBlend), outside = kindIs(code, kKindOutside);
        certain = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(certain, blend), outside),
                                  kindIs(code, kKindCopy));
        bytes32 = _mm256_or_si256(high, _mm256_and_si256(outside, _mm256_set1_epi32(0xFF)));
        blends = _mm256_movemask_ps(_mm256_castsi256_ps(blend));
    }
    const __m256i bytes16 = _mm256_packus_epi32(bytes32, bytes32);
    const __m256i bytes8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(bytes16, bytes16),
                                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(output + first), _mm256_castsi256_si128(bytes8));
    const int kept = _mm256_movemask_ps(_mm256_castsi256_ps(certain));
    if (kept == 0xFF)
        return;
    // The plain form from the neighbours and fractions at hand; pixels whose positions the
    // info byte cannot correct from the table.
    alignas(32) std::uint32_t quads[kBlockPixels];
    _mm256_store_si256(reinterpret_cast<__m256i*>(quads), quad);
    for (int lane = 0; lane < kBlockPixels; ++lane) {
        if (kept & (1 << lane))
            continue;
        if (blends & (1 << lane)) {
            const std::uint32_t q = quads[lane];
            output[first + lane] = literal::blend(q & 0xFF, (q >> 8) & 0xFF, (q >> 16) & 0xFF,
                                                  q >> 24, fx[lane], fy[lane]);
        } else {
            warpPlain(plan, source, output, first + lane, first + lane + 1);
        }
    }
}

} // namespace

KYCAP_AVX2 void warpAvx2(const PlanTables& plan, const std::uint8_t* source,
                         std::uint8_t* output) noexcept {
    const WindowTables& t = *plan.window;
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    const __m256i secondRow = _mm256_set1_epi16(kPickSecondRow);
    const __m256i columnBits = _mm256_set1_epi16(0x0F);
    const __m256i nextColumn = _mm256_set1_epi16(0x0100);
    // Per block: eight x fractions, then eight y fractions.
    alignas(32) float fractions[2 * kBlockPixels * (kWindowMaxSide / kBlockPixels + 1)];
    for (std::int32_t r = 0; r < t.outputHeight; ++r) {
        rowFractions(plan, r, fractions);
        const std::int32_t* blocks = t.blocks + std::size_t(r) * t.blocksPerRow;
        const std::size_t slots = std::size_t(r) * t.blocksPerRow * kBlockPixels;
        const std::int32_t rowStart = r * t.outputWidth;
        for (std::int32_t b = 0; b < t.blocksPerRow; ++b) {
            const std::int32_t a = blocks[b];
            const std::int32_t ca = blockColumn(b, t.outputWidth);
            if (a == kBlockOutside) {
                std::memset(output + rowStart + ca, 255, kBlockPixels);
                continue;
            }
            if (a == kBlockPlain) {
                warpPlain(plan, source, output, rowStart + ca, rowStart + ca + kBlockPixels);
                continue;
            }
            // This block and the next one if it has a window too (else the same block twice),
            // one in each half of the vectors.
            const bool pair = b + 1 < t.blocksPerRow && blocks[b + 1] >= 0;
            const std::int32_t nb = pair ? b + 1 : b;
            const std::int32_t n = blocks[nb];
            const std::int32_t cn = blockColumn(nb, t.outputWidth);
            // Both blocks' pick bytes widened to 16-bit lanes, each made into the byte-shuffle
            // indices of its left and right neighbour.
            const __m256i picked = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(
                _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(t.picks + slots + b * kBlockPixels)),
                _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(t.picks + slots + nb * kBlockPixels))));
            const __m256i column = _mm256_and_si256(picked, columnBits);
            const __m256i pick =
                _mm256_add_epi16(_mm256_or_si256(column, _mm256_slli_epi16(column, 8)), nextColumn);
            const std::uint8_t* wa = source + (a & kBlockOffset);
            const std::uint8_t* wn = source + (n & kBlockOffset);
            const __m256i row0 =
                _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wa)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(wn)));
            const __m256i row1 =
                _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wa + width)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(wn + width)));
            const __m256i row2 = _mm256_setr_m128i(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(wa + 2 * width)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(wn + 2 * width)));
            const __m256i second =
                _mm256_cmpeq_epi16(_mm256_and_si256(picked, secondRow), secondRow);
            const __m256i s1 = _mm256_shuffle_epi8(row1, pick);
            const __m256i upper = _mm256_blendv_epi8(_mm256_shuffle_epi8(row0, pick), s1, second);
            const __m256i below = _mm256_blendv_epi8(s1, _mm256_shuffle_epi8(row2, pick), second);
            // Per half: pixels 0-3 in the low, 4-7 in the high unpack; regroup by block.
            const __m256i low = _mm256_unpacklo_epi16(upper, below);
            const __m256i high = _mm256_unpackhi_epi16(upper, below);
            finishBlock(plan, source, output, rowStart + ca, fractions + 2 * kBlockPixels * b,
                        t.info + slots + b * kBlockPixels, (a & kBlockAllBlend) != 0,
                        _mm256_permute2x128_si256(low, high, 0x20));
            if (pair) {
                finishBlock(plan, source, output, rowStart + cn, fractions + 2 * kBlockPixels * nb,
                            t.info + slots + nb * kBlockPixels, (n & kBlockAllBlend) != 0,
                            _mm256_permute2x128_si256(low, high, 0x31));
                b = nb;
            }
        }
    }
}

} // namespace kycap::imaging::detail

#endif
