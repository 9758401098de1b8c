// The AVX2 window kernel: two blocks of eight output pixels a step, their neighbours picked
// from their windows of the source with byte shuffles, blended with the table's fractions,
// and the lanes that are certain kept. Chosen at run time where the processor has AVX2 and FMA;
// why a kept lane equals the plain form is set out in warp_kernels.h.
#include <cstddef>
#include <cstring>

#include <immintrin.h>

#include "imaging/warp_kernels.h"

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

KYCAP_AVX2_INLINE __m256i twoHalves(const void* low, const void* high) noexcept {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
        _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// _mm256_blendv_epi8, which reads bit 7 of each mask byte alone. Written out because GCC turns
// the intrinsic into a select on (mask < 0) and rebuilds the mask with a comparison first.
KYCAP_AVX2_INLINE __m256i blendBytes(__m256i unset, __m256i set, __m256i mask) noexcept {
    __m256i result;
    __asm__("vpblendvb %3, %2, %1, %0" : "=x"(result) : "x"(unset), "x"(set), "x"(mask));
    return result;
}

struct Quads {
    __m256i a, b; // per pixel p00 | p10 << 8 | p01 << 16 | p11 << 24, in block order
};

// The neighbours of blocks a and b (each with a window), picked from their windows.
KYCAP_AVX2_INLINE Quads pickNeighbours(const WindowBlock& a, const WindowBlock& b,
                                       const std::uint8_t* source, std::size_t width) noexcept {
    const __m256i pick = twoHalves(a.picks, b.picks);
    // Bit 4 of each control byte moved to bit 7, where the byte blend looks.
    const __m256i second = _mm256_slli_epi16(pick, kPickSecondRowToBlendBit);
    const std::uint8_t* wa = source + a.window;
    const std::uint8_t* wb = source + b.window;
    const __m256i s1 = _mm256_shuffle_epi8(twoHalves(wa + width, wb + width), pick);
    const __m256i upper = blendBytes(_mm256_shuffle_epi8(twoHalves(wa, wb), pick), s1, second);
    const __m256i below = blendBytes(
        s1, _mm256_shuffle_epi8(twoHalves(wa + 2 * width, wb + 2 * width), pick), second);
    // Per half: pixels 0-3 in the low, 4-7 in the high unpack; regroup by block.
    const __m256i low = _mm256_unpacklo_epi16(upper, below);
    const __m256i high = _mm256_unpackhi_epi16(upper, below);
    return {_mm256_permute2x128_si256(low, high, 0x20), _mm256_permute2x128_si256(low, high, 0x31)};
}

struct Blend {
    __m256i bytes32; // the byte of hi per lane (above 255 standing for 255)
    __m256i certain; // all ones where that is the literal byte
};

// The blend of eight pixels whose neighbours are in quad. clamp: some lane may be outside, and
// hold anything; in a block of blends |v| stays below 1300, so the conversion is in range.
KYCAP_AVX2_INLINE Blend blendEight(__m256i quad, const float* fx, const float* fy,
                                   bool clamp) noexcept {
    const __m256 margin = _mm256_set1_ps(kCertainMargin);
    const __m256i same = _mm256_cmpeq_epi32(quad, _mm256_shuffle_epi8(quad, spread(0x00000000)));
    const __m256 p00 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808000)));
    const __m256 p10 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808001)));
    const __m256 p01 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808002)));
    const __m256 p11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(quad, 24));
    const __m256 x = _mm256_loadu_ps(fx), y = _mm256_loadu_ps(fy);
    // Fused: one rounding where the bound allows two (see warp_kernels.h).
    const __m256 l = _mm256_fmadd_ps(_mm256_sub_ps(p01, p00), y, p00);
    const __m256 r = _mm256_fmadd_ps(_mm256_sub_ps(p11, p10), y, p10);
    const __m256 v = _mm256_fmadd_ps(_mm256_sub_ps(r, l), x, l);
    // The byte of hi = v + margin, truncated; certain when lo = v - margin is not below it
    // (warp_kernels.h). max(NaN, 0) is 0.
    __m256 hi = _mm256_add_ps(v, margin);
    if (clamp)
        hi = _mm256_min_ps(_mm256_max_ps(hi, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i high = _mm256_cvttps_epi32(hi);
    const __m256 lowEnough =
        _mm256_cmp_ps(_mm256_sub_ps(v, margin), _mm256_cvtepi32_ps(high), _CMP_GE_OQ);
    return {high, _mm256_or_si256(_mm256_castps_si256(lowEnough), same)};
}

// The blocks' bytes: a's eight in the low, b's in the high half of the result's low 128 bits.
KYCAP_AVX2_INLINE __m128i packTwo(__m256i a32, __m256i b32) noexcept {
    // Words a0-3 b0-3 | a4-7 b4-7, then bytes a0-3 b0-3 a0-3 b0-3 | a4-7 b4-7 a4-7 b4-7.
    const __m256i words = _mm256_packus_epi32(a32, b32);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5)));
}

void fixLanes(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
              std::int32_t first, int kept) noexcept {
    for (int lane = 0; lane < kBlockPixels; ++lane)
        if (!(kept & (1 << lane)))
            warpPlain(plan, source, output, first + lane, first + lane + 1);
}

// Out of the loop, so that the rare correction does not cost the common path registers.
__attribute__((noinline, cold)) void fixPair(const PlanTables& plan, const std::uint8_t* source,
                                             std::uint8_t* output, std::int32_t firstA,
                                             std::int32_t firstB, int keptA, int keptB) noexcept {
    fixLanes(plan, source, output, firstA, keptA);
    fixLanes(plan, source, output, firstB, keptB);
}

// A block with a window whose pixels may also be outside (255) or copies (exact).
KYCAP_AVX2 void mixedBlock(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
                           const WindowBlock& block) noexcept {
    const Quads quads = pickNeighbours(block, block, source, std::size_t(plan.sourceWidth));
    const std::int32_t first = block.first;
    const Blend blend = blendEight(quads.a, plan.fx + first, plan.fy + first, true);
    const __m256i kind = _mm256_and_si256(
        _mm256_srli_epi32(
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.picks))),
            kPickKindShift),
        _mm256_set1_epi32(kKindBits));
    const __m256i outside = _mm256_cmpeq_epi32(kind, _mm256_set1_epi32(kKindOutside));
    const __m256i copy = _mm256_cmpeq_epi32(kind, _mm256_set1_epi32(kKindCopy));
    const __m256i certain = _mm256_or_si256(blend.certain, _mm256_or_si256(outside, copy));
    const __m256i bytes32 =
        _mm256_or_si256(blend.bytes32, _mm256_and_si256(outside, _mm256_set1_epi32(0xFF)));
    _mm_storel_pi(reinterpret_cast<__m64*>(output + first),
                  _mm_castsi128_ps(packTwo(bytes32, bytes32)));
    const int kept = _mm256_movemask_ps(_mm256_castsi256_ps(certain));
    if (kept != 0xFF)
        fixLanes(plan, source, output, first, kept);
}

// Rows r and r + 1 of a narrow half, eight bytes each, in one register.
KYCAP_AVX2_INLINE __m128i rowPair(const std::uint8_t* top, std::size_t width) noexcept {
    const __m128d upper = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)));
    return _mm_castpd_si128(_mm_loadh_pd(upper, reinterpret_cast<const double*>(top + width)));
}

KYCAP_AVX2_INLINE __m256i narrowQuads(const NarrowBlock& block, const std::uint8_t* source,
                                      std::size_t width) noexcept {
    const __m256i rows =
        _mm256_inserti128_si256(_mm256_castsi128_si256(rowPair(source + block.window[0], width)),
                                rowPair(source + block.window[1], width), 1);
    // The control from the columns (warp_window.h): the low lane spreads pixels 0-3, the high 4-7.
    const __m256i columns =
        _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.columns)));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4,
                                            4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    const __m256i offsets = _mm256_setr_epi8(0, 1, 8, 9, 0, 1, 8, 9, 0, 1, 8, 9, 0, 1, 8, 9, 0, 1,
                                             8, 9, 0, 1, 8, 9, 0, 1, 8, 9, 0, 1, 8, 9);
    return _mm256_shuffle_epi8(rows,
                               _mm256_add_epi8(_mm256_shuffle_epi8(columns, spread), offsets));
}

// Blends, stores and corrects two all-blend blocks. Both are stored before either's uncertain
// lanes are corrected, which is safe because the corrections write the literal bytes.
KYCAP_AVX2_INLINE void finishPair(const PlanTables& plan, const std::uint8_t* source,
                                  std::uint8_t* output, const float* fx, const float* fy,
                                  const Quads& quads, std::int32_t firstA,
                                  std::int32_t firstB) noexcept {
    const Blend ba = blendEight(quads.a, fx + firstA, fy + firstA, false);
    const Blend bb = blendEight(quads.b, fx + firstB, fy + firstB, false);
    const __m128i bytes = packTwo(ba.bytes32, bb.bytes32);
    // movlps and movhps: one instruction each on every target (GCC's _mm_storeh_pd is a plain
    // double store, which needs alignment, and its _mm_storel_epi64 takes two in 32-bit code).
    _mm_storel_pi(reinterpret_cast<__m64*>(output + firstA), _mm_castsi128_ps(bytes));
    _mm_storeh_pi(reinterpret_cast<__m64*>(output + firstB), _mm_castsi128_ps(bytes));
    const __m256i certain = _mm256_packs_epi32(ba.certain, bb.certain);
    if (__builtin_expect(_mm256_movemask_epi8(certain) != -1, 0))
        fixPair(plan, source, output, firstA, firstB,
                _mm256_movemask_ps(_mm256_castsi256_ps(ba.certain)),
                _mm256_movemask_ps(_mm256_castsi256_ps(bb.certain)));
}

} // namespace

KYCAP_AVX2 void warpAvx2(const PlanTables& plan, const std::uint8_t* source,
                         std::uint8_t* output) noexcept {
    const WindowTables& t = *plan.window;
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    // Held in locals: the byte stores could alias the tables' fields, which would otherwise
    // be read again after every store.
    const float* const fx = plan.fx;
    const float* const fy = plan.fy;
    const BlockForm* const blocks = t.blocks;
    const std::int32_t narrowBlocks = t.narrowBlocks, blendBlocks = t.blendBlocks;
    const std::int32_t blockCount = t.blockCount;
    // All-blend blocks two at a time, in each run the last one with itself when they are odd.
    std::int32_t p = 0;
    for (; p + 1 < narrowBlocks; p += 2) {
        const NarrowBlock& a = blocks[p].narrow;
        const NarrowBlock& b = blocks[p + 1].narrow;
        const Quads quads = {narrowQuads(a, source, width), narrowQuads(b, source, width)};
        finishPair(plan, source, output, fx, fy, quads, a.first, b.first);
    }
    if (p < narrowBlocks) {
        const NarrowBlock& a = blocks[p++].narrow;
        const __m256i quad = narrowQuads(a, source, width);
        finishPair(plan, source, output, fx, fy, {quad, quad}, a.first, a.first);
    }
    for (; p + 1 < blendBlocks; p += 2) {
        const WindowBlock& a = blocks[p].wide;
        const WindowBlock& b = blocks[p + 1].wide;
        finishPair(plan, source, output, fx, fy, pickNeighbours(a, b, source, width), a.first,
                   b.first);
    }
    if (p < blendBlocks) {
        const WindowBlock& a = blocks[p++].wide;
        finishPair(plan, source, output, fx, fy, pickNeighbours(a, a, source, width), a.first,
                   a.first);
    }
    for (p = blendBlocks; p < blockCount; ++p) {
        const WindowBlock& block = blocks[p].wide;
        if (block.window == kBlockOutside)
            std::memset(output + block.first, 255, kBlockPixels);
        else if (block.window == kBlockPlain)
            warpPlain(plan, source, output, block.first, block.first + kBlockPixels);
        else
            mixedBlock(plan, source, output, block);
    }
}

} // namespace kycap::imaging::detail
