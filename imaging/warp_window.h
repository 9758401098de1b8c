// What the window kernel reads besides the table's fractions: per pixel one pick byte, per
// block of 8 output pixels where in the source its window starts. The neighbours of a block
// lie in a window of 16 x 3 source bytes, loaded whole and picked with byte shuffles instead of
// 32 scattered loads (the table's offsets are not read at all).
#ifndef KYCAP_WARP_WINDOW_H
#define KYCAP_WARP_WINDOW_H

#include <cstdint>

namespace kycap::imaging::detail {

constexpr std::int32_t kWindowMaxWidth = 1024, kWindowMaxHeight = 1024; // output sizes
constexpr std::int32_t kBlockPixels = 8;
constexpr std::int32_t kWindowWidth = 16, kWindowHeight = 3;

// The pick byte, in block order (eight per block): the window column of the left neighbour
// (bits 0-3; the right one is the next column), whether the neighbourhood starts in the
// window's second row (bit 4), and the kind (bits 5-6). Byte shuffles read only bits 0-3 and
// 7 of an index, so the byte serves as one as it is.
constexpr std::uint8_t kPickSecondRow = 1u << 4;
constexpr int kPickKindShift = 5;
constexpr std::uint8_t kKindBlend = 0, kKindOutside = 1, kKindCopy = 2;

// Per block, one word: where its window starts in the source (bits 0-29) and whether all eight
// pixels blend, with no copy and none outside (bit 30), for a shorter path; or a negative mark
// for a block without a window.
constexpr std::int32_t kBlockAllBlend = 1 << 30, kBlockOffset = kBlockAllBlend - 1;
constexpr std::int32_t kBlockPlain = -1, kBlockOutside = -2;

struct WindowTables {
    const std::uint8_t* picks;  // kBlockPixels per block
    const std::int32_t* blocks; // blocksPerRow per output row
    std::int32_t outputWidth, outputHeight, blocksPerRow;
};

// The first output column of block b of a row: blocks tile the row, the last one moved left
// to end with the row (it overlaps its neighbour and writes the same bytes again).
inline std::int32_t blockColumn(std::int32_t b, std::int32_t outputWidth) noexcept {
    const std::int32_t c = b * kBlockPixels;
    return c + kBlockPixels <= outputWidth ? c : outputWidth - kBlockPixels;
}

} // namespace kycap::imaging::detail

#endif
