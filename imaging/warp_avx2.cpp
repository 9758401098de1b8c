// The AVX2 window kernel: two blocks of eight output pixels a step, their neighbours picked
// from their windows of the source with byte shuffles, blended with the literal fractions, and
// the lanes that are certain kept. Chosen at run time where the processor has AVX2 and FMA; why
// a kept lane equals the plain form is set out in warp_kernels.h.
//
// After an idle spell (PlanTables::planCold) the fractions of narrow blocks, nearly every pixel
// of the image, are worked out instead of read: the frame then reads about a third of the plan's
// bytes, and what it costs to bring them back into the caches is most of what such a frame pays.
// Frames back to back, with the plan in the caches, read them, which is cheaper there. The other
// blocks read theirs from the plan's side table. Uncertain lanes are finished from the
// neighbours and fractions in the registers, so a frame reads nothing of the per-pixel table.
#include <cstddef>
#include <cstring>

#include <immintrin.h>

#include "imaging/literal_rules.h"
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

// The quotient q + ((head + tail) - q w) / w, rounded once, from an approximate quotient q of
// (head + tail) / w and rw, about 1 / w: the remainder (head - q w) comes exact out of the fused
// step when q is close, and tail adds what head left out.
KYCAP_AVX2_INLINE __m256 refinedQuotient(__m256 q, __m256 w, __m256 rw, __m256 head,
                                         __m256 tail) noexcept {
    return _mm256_fmadd_ps(_mm256_add_ps(_mm256_fnmadd_ps(q, w, head), tail), rw, q);
}

// The source positions of the pixels of a narrow block, from the carried sums (warp_window.h):
// the literal quotients n / w, with n = a + b exact, rounded once, wherever the plan keeps the
// block in the narrow form. For x the column sum a is the larger term (the source runs along
// the output rows), so s = fl(a + b) and its rounding error e = b - (s - a) give n exactly
// (Fast2Sum). For y the column sum is the small term (the mapping hardly shears), and the
// remainder is formed from the row sum first, which puts its rounding far below the quotient's
// last bit. Either way the result is the literal quotient unless that lies very close to the
// middle between two floats; the plan checks every pixel of a narrow block against the literal
// positions (narrowPositionsExact), so where this is used it is exact.
struct Positions {
    __m256 x, y;
};
KYCAP_AVX2_INLINE Positions narrowPositions(const PositionSums& sums, std::int32_t row,
                                            std::int32_t column) noexcept {
    const __m256 w =
        _mm256_add_ps(_mm256_loadu_ps(sums.columnW + column), _mm256_broadcast_ss(sums.rowW + row));
    const __m256 rw = _mm256_div_ps(_mm256_set1_ps(1.0f), w);
    const __m256 xa = _mm256_loadu_ps(sums.columnX + column);
    const __m256 xb = _mm256_broadcast_ss(sums.rowX + row);
    const __m256 xs = _mm256_add_ps(xa, xb);
    const __m256 xe = _mm256_sub_ps(xb, _mm256_sub_ps(xs, xa));
    const __m256 ya = _mm256_broadcast_ss(sums.rowY + row);
    const __m256 yb = _mm256_loadu_ps(sums.columnY + column);
    return {refinedQuotient(_mm256_mul_ps(xs, rw), w, rw, xs, xe),
            refinedQuotient(_mm256_mul_ps(_mm256_add_ps(ya, yb), rw), w, rw, ya, yb)};
}

// A position's fraction as the literal warp forms it: v - trunc(v) is exact in single precision.
KYCAP_AVX2_INLINE __m256 fractionOf(__m256 v) noexcept {
    return _mm256_sub_ps(v, _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

// The blend of eight pixels whose neighbours are in quad. clamp: some lane may be outside, and
// hold anything; in a block of blends |v| stays below 1300, so the conversion is in range.
KYCAP_AVX2_INLINE Blend blendEight(__m256i quad, __m256 x, __m256 y, bool clamp) noexcept {
    const __m256 margin = _mm256_set1_ps(kCertainMargin);
    const __m256i same = _mm256_cmpeq_epi32(quad, _mm256_shuffle_epi8(quad, spread(0x00000000)));
    const __m256 p00 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808000)));
    const __m256 p10 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808001)));
    const __m256 p01 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(quad, spread(0x80808002)));
    const __m256 p11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(quad, 24));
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

// The literal bytes of the lanes not in kept, from the neighbours and fractions the vector
// blend had: the plan's own, so these are the plain form's bytes.
KYCAP_AVX2_INLINE void fixLanes(std::uint8_t* output, __m256i quad, __m256 fx, __m256 fy,
                                int kept) noexcept {
    alignas(32) std::uint32_t quads[kBlockPixels];
    alignas(32) float x[kBlockPixels], y[kBlockPixels];
    _mm256_store_si256(reinterpret_cast<__m256i*>(quads), quad);
    _mm256_store_ps(x, fx);
    _mm256_store_ps(y, fy);
    for (int lane = 0; lane < kBlockPixels; ++lane)
        if (!(kept & (1 << lane))) {
            const std::uint32_t q = quads[lane];
            output[lane] =
                literal::blend(q & 0xFF, q >> 8 & 0xFF, q >> 16 & 0xFF, q >> 24, x[lane], y[lane]);
        }
}

// A block with a window whose pixels may also be outside (255) or copies (exact). The uncertain
// lanes are blends, whose neighbours the window gave.
KYCAP_AVX2 void mixedBlock(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
                           const WindowBlock& block, const float* fractions) noexcept {
    const Quads quads = pickNeighbours(block, block, source, std::size_t(plan.sourceWidth));
    const std::int32_t first = block.first;
    const __m256 fx = _mm256_loadu_ps(fractions), fy = _mm256_loadu_ps(fractions + kBlockPixels);
    const Blend blend = blendEight(quads.a, fx, fy, true);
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
    if (__builtin_expect(kept != 0xFF, 0))
        fixLanes(output + first, quads.a, fx, fy, kept);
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

// Blends and stores two all-blend blocks with their fractions; where a lane is uncertain, calls
// fix(keptA, keptB) with the lanes each block keeps. Both are stored before either's uncertain
// lanes are corrected, which is safe because the corrections write the literal bytes. fix works
// the neighbours and fractions out again (out of the loop, so that the rare correction does not
// cost the common path registers: a 32-bit build has eight).
struct PairFractions {
    __m256 ax, ay, bx, by;
};
template <typename Fix>
KYCAP_AVX2_INLINE void finishPair(std::uint8_t* output, const Quads& quads, const PairFractions& f,
                                  std::int32_t firstA, std::int32_t firstB, Fix&& fix) noexcept {
    const Blend ba = blendEight(quads.a, f.ax, f.ay, false);
    const Blend bb = blendEight(quads.b, f.bx, f.by, false);
    const __m128i bytes = packTwo(ba.bytes32, bb.bytes32);
    // movlps and movhps: one instruction each on every target (GCC's _mm_storeh_pd is a plain
    // double store, which needs alignment, and its _mm_storel_epi64 takes two in 32-bit code).
    _mm_storel_pi(reinterpret_cast<__m64*>(output + firstA), _mm_castsi128_ps(bytes));
    _mm_storeh_pi(reinterpret_cast<__m64*>(output + firstB), _mm_castsi128_ps(bytes));
    const __m256i certain = _mm256_packs_epi32(ba.certain, bb.certain);
    if (__builtin_expect(_mm256_movemask_epi8(certain) != -1, 0))
        fix(_mm256_movemask_ps(_mm256_castsi256_ps(ba.certain)),
            _mm256_movemask_ps(_mm256_castsi256_ps(bb.certain)));
}

// The fractions of narrow blocks a and b: worked out, or read from the per-pixel table.
template <bool workedOut>
KYCAP_AVX2_INLINE PairFractions narrowFractions(const PlanTables& plan, const NarrowBlock& a,
                                                const NarrowBlock& b) noexcept {
    if (workedOut) {
        const PositionSums& sums = plan.window->sums;
        const Positions pa = narrowPositions(sums, a.row, a.column);
        const Positions pb = narrowPositions(sums, b.row, b.column);
        return {fractionOf(pa.x), fractionOf(pa.y), fractionOf(pb.x), fractionOf(pb.y)};
    }
    return {_mm256_loadu_ps(plan.fx + a.first), _mm256_loadu_ps(plan.fy + a.first),
            _mm256_loadu_ps(plan.fx + b.first), _mm256_loadu_ps(plan.fy + b.first)};
}

template <bool workedOut>
__attribute__((noinline, cold)) KYCAP_AVX2 void
fixNarrowPair(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
              const NarrowBlock& a, const NarrowBlock& b, int keptA, int keptB) noexcept {
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    const PairFractions f = narrowFractions<workedOut>(plan, a, b);
    if (keptA != 0xFF)
        fixLanes(output + a.first, narrowQuads(a, source, width), f.ax, f.ay, keptA);
    if (keptB != 0xFF)
        fixLanes(output + b.first, narrowQuads(b, source, width), f.bx, f.by, keptB);
}

template <bool workedOut>
KYCAP_AVX2_INLINE void narrowRun(const PlanTables& plan, const std::uint8_t* source,
                                 std::uint8_t* output) noexcept {
    const WindowTables& t = *plan.window;
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    const BlockForm* const blocks = t.blocks;
    const std::int32_t narrowBlocks = t.narrowBlocks;
    // Two at a time, the last one with itself when they are odd.
    for (std::int32_t p = 0; p < narrowBlocks; p += 2) {
        const NarrowBlock& a = blocks[p].narrow;
        const NarrowBlock& b = blocks[p + 1 < narrowBlocks ? p + 1 : p].narrow;
        const Quads quads = {narrowQuads(a, source, width), narrowQuads(b, source, width)};
        finishPair(output, quads, narrowFractions<workedOut>(plan, a, b), a.first, b.first,
                   [&](int keptA, int keptB) {
                       fixNarrowPair<workedOut>(plan, source, output, a, b, keptA, keptB);
                   });
    }
}

KYCAP_AVX2_INLINE PairFractions sideFractions(const float* a, const float* b) noexcept {
    return {_mm256_loadu_ps(a), _mm256_loadu_ps(a + kBlockPixels), _mm256_loadu_ps(b),
            _mm256_loadu_ps(b + kBlockPixels)};
}

__attribute__((noinline, cold)) KYCAP_AVX2 void
fixWidePair(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
            const WindowBlock& a, const WindowBlock& b, const float* sideA, const float* sideB,
            int keptA, int keptB) noexcept {
    const Quads quads = pickNeighbours(a, b, source, std::size_t(plan.sourceWidth));
    const PairFractions f = sideFractions(sideA, sideB);
    if (keptA != 0xFF)
        fixLanes(output + a.first, quads.a, f.ax, f.ay, keptA);
    if (keptB != 0xFF)
        fixLanes(output + b.first, quads.b, f.bx, f.by, keptB);
}

} // namespace

KYCAP_AVX2 void warpAvx2(const PlanTables& plan, const std::uint8_t* source,
                         std::uint8_t* output) noexcept {
    if (plan.planCold)
        narrowRun<true>(plan, source, output);
    else
        narrowRun<false>(plan, source, output);
    const WindowTables& t = *plan.window;
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    // Held in locals: the byte stores could alias the tables' fields, which would otherwise
    // be read again after every store.
    const BlockForm* const blocks = t.blocks;
    const std::int32_t narrowBlocks = t.narrowBlocks, blendBlocks = t.blendBlocks;
    const std::int32_t blockCount = t.blockCount;
    // The side table's fractions of block p.
    const float* const side = t.sideFractions - std::ptrdiff_t(narrowBlocks) * kSideFloats;
    // The other all-blend blocks two at a time, the last one with itself when they are odd.
    for (std::int32_t p = narrowBlocks; p < blendBlocks; p += 2) {
        const std::int32_t q = p + 1 < blendBlocks ? p + 1 : p;
        const WindowBlock& a = blocks[p].wide;
        const WindowBlock& b = blocks[q].wide;
        const float* sideA = side + p * kSideFloats;
        const float* sideB = side + q * kSideFloats;
        finishPair(output, pickNeighbours(a, b, source, width), sideFractions(sideA, sideB),
                   a.first, b.first, [&](int keptA, int keptB) {
                       fixWidePair(plan, source, output, a, b, sideA, sideB, keptA, keptB);
                   });
    }
    for (std::int32_t p = blendBlocks; p < blockCount; ++p) {
        const WindowBlock& block = blocks[p].wide;
        if (block.window == kBlockOutside)
            std::memset(output + block.first, 255, std::size_t(outsideBytes(block)));
        else if (block.window == kBlockPlain)
            warpPlain(plan, source, output, block.first, block.first + kBlockPixels);
        else
            mixedBlock(plan, source, output, block, side + p * kSideFloats);
    }
}

KYCAP_AVX2 bool narrowPositionsExact(const PositionSums& sums, const NarrowBlock& block,
                                     const std::uint32_t* taps, const float* fx, const float* fy,
                                     std::int32_t sourceWidth) noexcept {
    const Positions positions = narrowPositions(sums, block.row, block.column);
    alignas(32) float x[kBlockPixels], y[kBlockPixels];
    alignas(32) std::int32_t ix[kBlockPixels], iy[kBlockPixels];
    _mm256_store_ps(x, fractionOf(positions.x));
    _mm256_store_ps(y, fractionOf(positions.y));
    // Out of range, a conversion gives 0x80000000, which matches no offset.
    _mm256_store_si256(reinterpret_cast<__m256i*>(ix), _mm256_cvttps_epi32(positions.x));
    _mm256_store_si256(reinterpret_cast<__m256i*>(iy), _mm256_cvttps_epi32(positions.y));
    for (std::int32_t n = 0; n < kBlockPixels; ++n) {
        const std::int32_t i = block.first + n;
        if (x[n] != fx[i] || y[n] != fy[i] ||
            std::int64_t(iy[n]) * sourceWidth + ix[n] != std::int64_t(taps[i] & kTapOffset))
            return false;
    }
    return true;
}

} // namespace kycap::imaging::detail
