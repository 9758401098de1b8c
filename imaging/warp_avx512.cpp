// The AVX-512 window kernel: the AVX2 kernel's steps (warp_avx2.cpp) with two blocks, sixteen
// output pixels, in one 512-bit register, and the certainty of each lane in a mask register.
// A wide block pair takes its neighbours with one two-source byte permute (VBMI) over the two
// windows, three rows each; a narrow pair with one in-lane shuffle of its four row pairs. Chosen
// at run time where the processor has AVX-512 F, BW, VL and VBMI and the operating system saves
// the 512-bit and mask registers; why a kept lane equals the plain form is set out in
// warp_kernels.h (the bound there holds for the fused blend). After an idle spell it works out
// the fractions of narrow blocks as the AVX2 kernel does, and reads the side table for the
// others; uncertain lanes are then finished from the registers' neighbours and fractions.
#include <cstddef>
#include <cstring>

// GCC 12's 512-bit intrinsics start some results from a deliberately undefined register, which
// its uninitialised-use analysis reports inside the header once they are inlined here.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "imaging/literal_rules.h"
#include "imaging/warp_kernels.h"

#define KYCAP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,fma")))
#define KYCAP_AVX512_INLINE KYCAP_AVX512 __attribute__((always_inline)) inline

namespace kycap::imaging::detail {

namespace {

// The three rows of a wide block's window (warp_window.h) in the first three 128-bit lanes.
KYCAP_AVX512_INLINE __m512i windowRows(const std::uint8_t* window, std::size_t width) noexcept {
    const __m512i top =
        _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)));
    const __m512i two = _mm512_inserti32x4(
        top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + width)), 1);
    return _mm512_inserti32x4(
        two, _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 2 * width)), 2);
}

// The permute index of a wide block's eight quads (p00 | p10 << 8 | p01 << 16 | p11 << 24) in
// its window as windowRows lays it out. A pick word's bytes are the columns of p00 and p10 with
// bit 4 set for the second row, which is 16 bytes on: masked to bits 0-4 they index the upper
// pair, and 16 more the lower one.
KYCAP_AVX512_INLINE __m256i quadIndex(const WindowBlock& block) noexcept {
    const __m256i words = _mm256_and_si256(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.picks))),
        _mm256_set1_epi32(0x1F1F));
    return _mm256_or_si256(
        words, _mm256_slli_epi32(_mm256_add_epi32(words, _mm256_set1_epi32(0x1010)), 16));
}

// The sixteen quads of wide blocks a (lanes 0-7) and b (lanes 8-15): one permute over both
// windows, b's at index 64 on.
KYCAP_AVX512_INLINE __m512i wideQuads(const WindowBlock& a, const WindowBlock& b,
                                      const std::uint8_t* source, std::size_t width) noexcept {
    const __m512i index =
        _mm512_inserti64x4(_mm512_castsi256_si512(quadIndex(a)),
                           _mm256_add_epi32(quadIndex(b), _mm256_set1_epi32(0x40404040)), 1);
    return _mm512_permutex2var_epi8(windowRows(source + a.window, width), index,
                                    windowRows(source + b.window, width));
}

// Rows r and r + 1 of a narrow half, eight bytes each, in one register.
KYCAP_AVX512_INLINE __m128i rowPair(const std::uint8_t* top, std::size_t width) noexcept {
    const __m128d upper = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)));
    return _mm_castpd_si128(_mm_loadh_pd(upper, reinterpret_cast<const double*>(top + width)));
}

KYCAP_AVX512_INLINE __m256i narrowRows(const NarrowBlock& block, const std::uint8_t* source,
                                       std::size_t width) noexcept {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(rowPair(source + block.window[0], width)),
                                   rowPair(source + block.window[1], width), 1);
}

// The sixteen quads of narrow blocks a and b: each 128-bit lane one half's row pair, shuffled.
KYCAP_AVX512_INLINE __m512i narrowQuads(const NarrowBlock& a, const NarrowBlock& b,
                                        const std::uint8_t* source, std::size_t width) noexcept {
    const __m512i rows = _mm512_inserti64x4(_mm512_castsi256_si512(narrowRows(a, source, width)),
                                            narrowRows(b, source, width), 1);
    // The controls from the columns (warp_window.h): a's eight and b's eight in every lane, and
    // lane l spreads pixels 4l to 4l + 3 of the sixteen.
    const __m128d aColumns =
        _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.columns)));
    const __m512i columns = _mm512_broadcast_i32x4(
        _mm_castpd_si128(_mm_loadh_pd(aColumns, reinterpret_cast<const double*>(b.columns))));
    const __m512i spread =
        _mm512_set_epi32(0x0F0F0F0F, 0x0E0E0E0E, 0x0D0D0D0D, 0x0C0C0C0C, 0x0B0B0B0B, 0x0A0A0A0A,
                         0x09090909, 0x08080808, 0x07070707, 0x06060606, 0x05050505, 0x04040404,
                         0x03030303, 0x02020202, 0x01010101, 0x00000000);
    const __m512i offsets = _mm512_set1_epi32(0x09080100);
    return _mm512_shuffle_epi8(rows,
                               _mm512_add_epi8(_mm512_shuffle_epi8(columns, spread), offsets));
}

// Eight floats from a and eight from b.
KYCAP_AVX512_INLINE __m512 twoEights(const float* a, const float* b) noexcept {
    const __m512d low = _mm512_castpd256_pd512(_mm256_castps_pd(_mm256_loadu_ps(a)));
    return _mm512_castpd_ps(_mm512_insertf64x4(low, _mm256_castps_pd(_mm256_loadu_ps(b)), 1));
}

// One float from a in lanes 0-7 and one from b in lanes 8-15.
KYCAP_AVX512_INLINE __m512 twoBroadcasts(const float* a, const float* b) noexcept {
    const __m512d low = _mm512_castpd256_pd512(_mm256_castps_pd(_mm256_broadcast_ss(a)));
    return _mm512_castpd_ps(_mm512_insertf64x4(low, _mm256_castps_pd(_mm256_broadcast_ss(b)), 1));
}

struct Fractions {
    __m512 x, y;
};

// The fractions of narrow blocks a (lanes 0-7) and b (8-15), worked out: the AVX2 kernel's
// narrowPositions and fractionOf (warp_avx2.cpp), operation for operation, which the plan
// checked for every narrow block; sixteen lanes a step give the same values as eight.
KYCAP_AVX512_INLINE __m512 refinedQuotient(__m512 q, __m512 w, __m512 rw, __m512 head,
                                           __m512 tail) noexcept {
    return _mm512_fmadd_ps(_mm512_add_ps(_mm512_fnmadd_ps(q, w, head), tail), rw, q);
}
KYCAP_AVX512_INLINE __m512 fractionOf(__m512 v) noexcept {
    return _mm512_sub_ps(v, _mm512_roundscale_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}
KYCAP_AVX512_INLINE Fractions workedOut(const PositionSums& sums, const NarrowBlock& a,
                                        const NarrowBlock& b) noexcept {
    const __m512 w = _mm512_add_ps(twoEights(sums.columnW + a.column, sums.columnW + b.column),
                                   twoBroadcasts(sums.rowW + a.row, sums.rowW + b.row));
    const __m512 rw = _mm512_div_ps(_mm512_set1_ps(1.0f), w);
    const __m512 xa = twoEights(sums.columnX + a.column, sums.columnX + b.column);
    const __m512 xb = twoBroadcasts(sums.rowX + a.row, sums.rowX + b.row);
    const __m512 xs = _mm512_add_ps(xa, xb);
    const __m512 xe = _mm512_sub_ps(xb, _mm512_sub_ps(xs, xa));
    const __m512 ya = twoBroadcasts(sums.rowY + a.row, sums.rowY + b.row);
    const __m512 yb = twoEights(sums.columnY + a.column, sums.columnY + b.column);
    return {fractionOf(refinedQuotient(_mm512_mul_ps(xs, rw), w, rw, xs, xe)),
            fractionOf(refinedQuotient(_mm512_mul_ps(_mm512_add_ps(ya, yb), rw), w, rw, ya, yb))};
}

struct Blend {
    __m512i bytes32;   // the byte of hi per lane (above 255 standing for 255)
    __mmask16 certain; // set where that is the literal byte
};

// The blend of sixteen pixels whose neighbours are in quad, with the AVX2 kernel's certainty
// test. clamp: some lane may be outside, and hold anything; in a block of blends |v| stays
// below 1300, so the conversion is in range.
KYCAP_AVX512_INLINE Blend blendSixteen(__m512i quad, __m512 x, __m512 y, bool clamp) noexcept {
    const __m512 margin = _mm512_set1_ps(kCertainMargin);
    // Four equal bytes are the lane rotated by one byte. Shifts and one mask rather than
    // shuffle controls: the 32-bit build has eight vector registers, too few to keep four
    // controls besides the blend.
    const __mmask16 same = _mm512_cmpeq_epi32_mask(quad, _mm512_rol_epi32(quad, 8));
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512 p00 = _mm512_cvtepi32_ps(_mm512_and_si512(quad, byte));
    const __m512 p10 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(quad, 8), byte));
    const __m512 p01 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(quad, 16), byte));
    const __m512 p11 = _mm512_cvtepi32_ps(_mm512_srli_epi32(quad, 24));
    const __m512 l = _mm512_fmadd_ps(_mm512_sub_ps(p01, p00), y, p00);
    const __m512 r = _mm512_fmadd_ps(_mm512_sub_ps(p11, p10), y, p10);
    const __m512 v = _mm512_fmadd_ps(_mm512_sub_ps(r, l), x, l);
    __m512 hi = _mm512_add_ps(v, margin);
    if (clamp) // max(NaN, 0) is 0
        hi = _mm512_min_ps(_mm512_max_ps(hi, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    const __m512i high = _mm512_cvttps_epi32(hi);
    const __mmask16 lowEnough =
        _mm512_cmp_ps_mask(_mm512_sub_ps(v, margin), _mm512_cvtepi32_ps(high), _CMP_GE_OQ);
    return {high, static_cast<__mmask16>(lowEnough | same)};
}

void fixLanes(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
              std::int32_t first, unsigned kept) noexcept {
    for (int lane = 0; lane < kBlockPixels; ++lane)
        if (!(kept & (1u << lane)))
            warpPlain(plan, source, output, first + lane, first + lane + 1);
}

// Out of the loop, so that the rare correction does not cost the common path registers.
__attribute__((noinline, cold)) void fixPair(const PlanTables& plan, const std::uint8_t* source,
                                             std::uint8_t* output, std::int32_t firstA,
                                             std::int32_t firstB, unsigned kept) noexcept {
    fixLanes(plan, source, output, firstA, kept & 0xFF);
    fixLanes(plan, source, output, firstB, kept >> 8);
}

// The same from the neighbours and fractions the vector blend had, which are the plan's own,
// so that a frame after an idle spell reads nothing of the per-pixel table.
__attribute__((noinline, cold)) KYCAP_AVX512 void
fixPairFrom(std::uint8_t* output, std::int32_t firstA, std::int32_t firstB, __m512i quads,
            __m512 fx, __m512 fy, unsigned kept) noexcept {
    alignas(64) std::uint32_t q[2 * kBlockPixels];
    alignas(64) float x[2 * kBlockPixels], y[2 * kBlockPixels];
    _mm512_store_si512(q, quads);
    _mm512_store_ps(x, fx);
    _mm512_store_ps(y, fy);
    for (int lane = 0; lane < 2 * kBlockPixels; ++lane)
        if (!(kept & (1u << lane))) {
            std::uint8_t* out = output + (lane < kBlockPixels ? firstA : firstB - kBlockPixels);
            out[lane] = literal::blend(q[lane] & 0xFF, q[lane] >> 8 & 0xFF, q[lane] >> 16 & 0xFF,
                                       q[lane] >> 24, x[lane], y[lane]);
        }
}

// Stores the bytes of a (lanes 0-7) and b (lanes 8-15). An unsigned saturating narrowing: a
// value above 255 gives 255, as it stands for; a negative one is never a kept lane.
KYCAP_AVX512_INLINE void storePair(std::uint8_t* output, std::int32_t firstA, std::int32_t firstB,
                                   __m512i bytes32) noexcept {
    const __m128i bytes = _mm512_cvtusepi32_epi8(bytes32);
    // movlps and movhps: one instruction each on every target.
    _mm_storel_pi(reinterpret_cast<__m64*>(output + firstA), _mm_castsi128_ps(bytes));
    _mm_storeh_pi(reinterpret_cast<__m64*>(output + firstB), _mm_castsi128_ps(bytes));
}

// Blends, stores and corrects two all-blend blocks. Both are stored before either's uncertain
// lanes are corrected, which is safe because the corrections write the literal bytes.
KYCAP_AVX512_INLINE void finishPair(const PlanTables& plan, const std::uint8_t* source,
                                    std::uint8_t* output, const float* fx, const float* fy,
                                    __m512i quads, std::int32_t firstA,
                                    std::int32_t firstB) noexcept {
    const Blend blend = blendSixteen(quads, twoEights(fx + firstA, fx + firstB),
                                     twoEights(fy + firstA, fy + firstB), false);
    storePair(output, firstA, firstB, blend.bytes32);
    if (__builtin_expect(blend.certain != 0xFFFF, 0))
        fixPair(plan, source, output, firstA, firstB, blend.certain);
}

// The same with fractions in registers (worked out, or from the side table).
KYCAP_AVX512_INLINE void finishPairWith(std::uint8_t* output, __m512i quads, Fractions f,
                                        std::int32_t firstA, std::int32_t firstB) noexcept {
    const Blend blend = blendSixteen(quads, f.x, f.y, false);
    storePair(output, firstA, firstB, blend.bytes32);
    if (__builtin_expect(blend.certain != 0xFFFF, 0))
        fixPairFrom(output, firstA, firstB, quads, f.x, f.y, blend.certain);
}

// A block with a window whose pixels may also be outside (255) or copies (exact), taken as a
// pair with itself.
KYCAP_AVX512 void mixedBlock(const PlanTables& plan, const std::uint8_t* source,
                             std::uint8_t* output, const WindowBlock& block, const float* fx,
                             const float* fy) noexcept {
    const __m512i quads = wideQuads(block, block, source, std::size_t(plan.sourceWidth));
    const std::int32_t first = block.first;
    const Blend blend = blendSixteen(quads, twoEights(fx, fx), twoEights(fy, fy), true);
    const __m512i picks =
        _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.picks)));
    const __m512i kind = _mm512_and_si512(
        _mm512_srli_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(picks)), kPickKindShift),
        _mm512_set1_epi32(kKindBits));
    const __mmask16 outside = _mm512_cmpeq_epi32_mask(kind, _mm512_set1_epi32(kKindOutside));
    const __mmask16 copy = _mm512_cmpeq_epi32_mask(kind, _mm512_set1_epi32(kKindCopy));
    const __m512i bytes32 = _mm512_mask_mov_epi32(blend.bytes32, outside, _mm512_set1_epi32(0xFF));
    storePair(output, first, first, bytes32);
    const unsigned kept = static_cast<unsigned>(blend.certain | outside | copy) | 0xFF00;
    if (kept != 0xFFFF)
        fixPairFrom(output, first, first, quads, twoEights(fx, fx), twoEights(fy, fy), kept);
}

} // namespace

KYCAP_AVX512 void warpAvx512(const PlanTables& plan, const std::uint8_t* source,
                             std::uint8_t* output) noexcept {
    const WindowTables& t = *plan.window;
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    // Held in locals: the byte stores could alias the tables' fields.
    const float* const fx = plan.fx;
    const float* const fy = plan.fy;
    const PositionSums sums = t.sums;
    const BlockForm* const blocks = t.blocks;
    const std::int32_t narrowBlocks = t.narrowBlocks, blendBlocks = t.blendBlocks;
    const std::int32_t blockCount = t.blockCount;
    // The side table's fractions of block p.
    const float* const side = t.sideFractions - std::ptrdiff_t(narrowBlocks) * kSideFloats;
    // All-blend blocks two at a time, in each run the last one with itself when they are odd.
    std::int32_t p = 0;
    if (plan.planCold) {
        for (; p < narrowBlocks; p += 2) {
            const NarrowBlock& a = blocks[p].narrow;
            const NarrowBlock& b = blocks[p + 1 < narrowBlocks ? p + 1 : p].narrow;
            finishPairWith(output, narrowQuads(a, b, source, width), workedOut(sums, a, b), a.first,
                           b.first);
        }
    } else {
        for (; p < narrowBlocks; p += 2) {
            const NarrowBlock& a = blocks[p].narrow;
            const NarrowBlock& b = blocks[p + 1 < narrowBlocks ? p + 1 : p].narrow;
            finishPair(plan, source, output, fx, fy, narrowQuads(a, b, source, width), a.first,
                       b.first);
        }
    }
    for (p = narrowBlocks; p < blendBlocks; p += 2) {
        const std::int32_t q = p + 1 < blendBlocks ? p + 1 : p;
        const WindowBlock& a = blocks[p].wide;
        const WindowBlock& b = blocks[q].wide;
        const float* sa = side + p * kSideFloats;
        const float* sb = side + q * kSideFloats;
        finishPairWith(output, wideQuads(a, b, source, width),
                       {twoEights(sa, sb), twoEights(sa + kBlockPixels, sb + kBlockPixels)},
                       a.first, b.first);
    }
    for (p = blendBlocks; p < blockCount; ++p) {
        const WindowBlock& block = blocks[p].wide;
        const float* s = side + p * kSideFloats;
        if (block.window == kBlockOutside)
            std::memset(output + block.first, 255, std::size_t(outsideBytes(block)));
        else if (block.window == kBlockPlain)
            warpPlain(plan, source, output, block.first, block.first + kBlockPixels);
        else
            mixedBlock(plan, source, output, block, s, s + kBlockPixels);
    }
}

} // namespace kycap::imaging::detail
