// The per-frame kernels of WarpPlan: a plain loop and its SSE2 and AVX2 forms.
#ifndef KYCAP_WARP_KERNELS_H
#define KYCAP_WARP_KERNELS_H

#include <cstdint>

namespace kycap::imaging::detail {

// A plan entry: bits 0 to 29 hold the offset t of the top-left neighbour, whose four
// neighbours t, t + 1, t + W, t + W + 1 all lie inside the source (W its width).
// kTapOutside: the pixel stays 255 (its offset is 0 and its fractions 0).
// kTapExact: the fractions are 0 or 1 each, so the blend selects one neighbour exactly. Plain
// copies (last source row or column) are entries of this kind: their neighbours are moved
// inside the source and a fraction of 1 selects the copied pixel.
constexpr std::uint32_t kTapOutside = 1u << 31;
constexpr std::uint32_t kTapExact = 1u << 30;
constexpr std::uint32_t kTapOffset = kTapExact - 1;

// What the window kernel reads instead of the table, about 2 bytes per pixel against the
// table's 12, so that it stays in the processor's second-level cache. Positions are worked
// out again per frame by a single-precision predictor from the carried sums, and each pixel's
// code corrects the predicted 32-bit patterns to warpImage's exact positions (the build checks
// every one). The neighbours of a block of 8 output pixels lie in a window of 16 x 3 source
// bytes, loaded whole and picked with byte shuffles instead of 32 scattered loads.
constexpr std::int32_t kWindowMaxSide = 1024; // output width and height
constexpr std::int32_t kBlockPixels = 8;
constexpr std::int32_t kWindowWidth = 16, kWindowHeight = 3;
// Per pixel, in block order (eight per block), two codes.
// The info byte: the corrections of the predicted x and y patterns plus 4 (bits 0-2, 3-5) and
// the kind (bits 6-7).
constexpr int kInfoYShift = 3, kInfoKindShift = 6;
constexpr std::uint8_t kKindBlend = 0, kKindOutside = 1, kKindPlain = 2, kKindCopy = 3;
constexpr std::int32_t kCorrectionBias = 4;
inline std::uint8_t infoKind(std::uint8_t info) noexcept {
    return info >> kInfoKindShift;
}
// The pick byte: the window column of the left neighbour (bits 0-3; the right one is the next
// column) and whether the neighbourhood starts in the window's second row (bit 4).
constexpr std::uint8_t kPickSecondRow = 1u << 4;

// Per block, one word: where its window starts in the source (bits 0-29) and whether all eight
// pixels blend, with no copy and none outside (bit 30), for a shorter path; or a negative mark
// for a block without a window.
constexpr std::int32_t kBlockAllBlend = 1 << 30, kBlockOffset = kBlockAllBlend - 1;
constexpr std::int32_t kBlockPlain = -1, kBlockOutside = -2;

struct WindowTables {
    // The carried column sums w, x and y of each block's eight columns, 24 adjacent floats per
    // block (the last block of a row overlaps its neighbour, so a row's columns do not do).
    const float* columnSums;
    const float *rowW, *rowX, *rowY; // carried row sums, per output row
    const std::uint8_t* info;        // kBlockPixels per block
    const std::uint8_t* picks;       // kBlockPixels per block
    const std::int32_t* blocks;      // blocksPerRow per output row
    std::int32_t outputWidth, outputHeight, blocksPerRow, sourceHeight;
};

// The first output column of block b of a row: blocks tile the row, the last one moved left
// to end with the row (it overlaps its neighbour and writes the same bytes again).
inline std::int32_t blockColumn(std::int32_t b, std::int32_t outputWidth) noexcept {
    const std::int32_t c = b * kBlockPixels;
    return c + kBlockPixels <= outputWidth ? c : outputWidth - kBlockPixels;
}

// The predictor, the same operations in every form: the build runs this one.
inline void predictPosition(float columnW, float columnX, float columnY, float rowW, float rowX,
                            float rowY, float& x, float& y) noexcept {
    const float inverse = 1.0f / (columnW + rowW);
    x = (columnX + rowX) * inverse;
    y = (columnY + rowY) * inverse;
}

struct PlanTables {
    const std::uint32_t* taps;
    const float* fx;
    const float* fy;
    std::int32_t sourceWidth;
    std::int32_t pixels;
    const WindowTables* window; // null where the window kernel cannot serve the plan
};

// The plain form: every entry through the literal blend. It is exactly warpImage, because
// the entries hold warpImage's own fractions and neighbours and, for plain copies, a
// selecting blend of integers below 256 is exact in every step.
void warpPlain(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
               std::int32_t begin, std::int32_t end) noexcept;

// The vector forms compute the blend in single precision,
//     l = p00 + (p01 - p00) fy,  r = p10 + (p11 - p10) fy,  v = l + (r - l) fx,
// and keep a lane only when it is certain to give the literal byte; the other lanes take the
// plain form. With u = 2^-24, p in [0, 255] and |fx|, |fy| <= 1, so |l|, |r| <= 510, |r - l|
// <= 765 and |v| <= 1275, each rounding adds at most u times its magnitude and the error
// against the exact bilinear value V is at most
//     (255 + 510) u for l and r, (1530 + 765 + 765) u for (r - l) fx, and
//     765 u + 3060 u + 1275 u = 5100 u for v.
// The literal blend, in double and then narrowed, is within 510 u of V for left and right,
// 3 * 510 u after the second blend (|1 - fx| + |fx| <= 3), plus 1275 u for its own narrowing
// and less than 1e-12 for its double roundings: 2805 u in all. So the literal v lies within
// 7905 u of the vector v. The byte is b(z) = trunc(min(max(z, 0), 255)), which is the
// literal's clamp and truncation, and it is monotone. Computed in single precision,
// lo = v - M and hi = v + M move by at most 1277 u from their exact values, so with
// M = 2^-10 = 16384 u they enclose the literal v; where b(lo) = b(hi), that is its byte.
// A fused multiply-add in the vector blend only drops a rounding, so the bound holds for it
// too. Lanes whose four neighbours are equal are exact in both forms (every product is 0 in the
// vector form, and the literal is within 1e-12 of an integer that a float holds), and so are
// kTapExact lanes; both take b(hi) = b(v) as well.
constexpr float kCertainMargin = 0x1p-10f;

#if defined(__SSE2__)
void warpSse2(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output) noexcept;
#endif
#if defined(__x86_64__)
// Needs plan.window.
void warpAvx2(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output) noexcept;
#endif

} // namespace kycap::imaging::detail

#endif
