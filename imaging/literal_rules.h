// The numeric rules of the correction as plain functions: truncation of a position and the
// bilinear blend. The literal warp uses them per pixel; the precomputed form uses the same
// functions where it needs the literal value of one pixel, so both agree by construction
// there and the tests compare everything else against the literal warp.
//
// Floating-point policy (for the whole of imaging/): every sum, product and quotient that
// leads to a value kept in single precision is formed in double and then narrowed, with no
// fused multiply-add (-ffp-contract=off) and in SSE registers on every target (-msse2
// -mfpmath=sse on 32-bit), under round to nearest with all exceptions masked and no
// flush-to-zero (FloatEnvironmentGuard). IEEE 754 then fixes every result bit, so the same
// inputs give the same bytes on every target. No float is converted to an integer type unless
// it is known to be in range.
#ifndef KYCAP_LITERAL_RULES_H
#define KYCAP_LITERAL_RULES_H

#include <cstdint>

#include "imaging/correction.h"

namespace kycap::imaging::literal {

// One step of a carried sum, kept in single precision.
inline float carry(float sum, float step) noexcept {
    return static_cast<float>(double(sum) + double(step));
}

// The carried sums alone: sums[n] for n from 0 to count - 1, from start by steps of step. The
// column sums are these from 0 by the per-column coefficients, the same in every row; the row
// sums from the origin terms by the per-row coefficients.
inline void carriedSums(std::int32_t count, float start, float step, float* sums) noexcept {
    for (std::int32_t n = 0; n < count; ++n, start = carry(start, step))
        sums[n] = start;
}

// Visits every output pixel (c, r), row by row, with its source position (x, y). The three
// linear sums are carried by repeated addition, never by multiplication, and exact output
// depends on that: so both the literal warp and the precomputed plan take their positions from
// here.
template <typename Visit>
inline void forEachPosition(std::int32_t outputWidth, std::int32_t outputHeight,
                            const WarpCoefficients& k, float wOrigin, Visit&& visit) noexcept {
    float wRow = wOrigin, xRow = k.xOrigin, yRow = k.yOrigin;
    for (std::int32_t r = 0; r < outputHeight; ++r) {
        float wCol = 0, xCol = 0, yCol = 0;
        for (std::int32_t c = 0; c < outputWidth; ++c) {
            const float w = static_cast<float>(double(wCol) + double(wRow));
            const float x = static_cast<float>((double(xCol) + double(xRow)) / double(w));
            const float y = static_cast<float>((double(yCol) + double(yRow)) / double(w));
            visit(c, r, x, y);
            wCol = carry(wCol, k.wPerColumn);
            xCol = carry(xCol, k.xPerColumn);
            yCol = carry(yCol, k.yPerColumn);
        }
        wRow = carry(wRow, k.wPerRow);
        xRow = carry(xRow, k.xPerRow);
        yRow = carry(yRow, k.yPerRow);
    }
}

// A position's integer part, dropped toward zero. False when the position is not finite or its
// integer part does not fit a signed 32-bit integer (the comparisons fail for NaN too).
inline bool truncate(float v, std::int32_t& out) noexcept {
    if (!(static_cast<double>(v) > -2147483649.0 && static_cast<double>(v) < 2147483648.0))
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// The blend of the four neighbours with fractions fx and fy, as the output byte. A value above
// 255 is stored as 255 and one below 0 (only where fy is negative) as 0.
inline std::uint8_t blend(unsigned p00, unsigned p10, unsigned p01, unsigned p11, float fx,
                          float fy) noexcept {
    const float right = static_cast<float>(p10 * (1.0 - fy) + p11 * static_cast<double>(fy));
    const float left = static_cast<float>(p00 * (1.0 - fy) + p01 * static_cast<double>(fy));
    float v = static_cast<float>(left * (1.0 - fx) + right * static_cast<double>(fx));
    if (v > 255.0f)
        v = 255.0f;
    if (v < 0.0f)
        v = 0.0f;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
}

} // namespace kycap::imaging::literal

#endif
