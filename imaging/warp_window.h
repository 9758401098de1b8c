// The compact description of a WarpPlan that the window kernel reads.
#ifndef KYCAP_WARP_WINDOW_H
#define KYCAP_WARP_WINDOW_H

#include <cstdint>

namespace kycap::imaging::detail {

// What the window kernel reads instead of the table: about 2.5 bytes per pixel against the
// table's 12, so that it stays in the processor's second-level cache with the frame and the
// image. Positions are worked out again per frame by a single-precision predictor from the
// carried sums, and each pixel's info byte corrects the predicted 32-bit patterns to
// warpImage's exact positions (the build checks every one). The neighbours of a block of 8 output
// pixels lie in a window of 16 x 3 source bytes, loaded whole and picked with byte shuffles instead
// of 32 scattered loads.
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

} // namespace kycap::imaging::detail

#endif
