// What the window kernels read besides the table's fractions: per block of 8 output pixels,
// where in the source its neighbours lie and the byte-shuffle controls that pick them, instead
// of 32 scattered loads (the table's offsets are not read at all). In the wide form the
// neighbours lie in a window of 16 x 3 source bytes, loaded whole; in the narrow form, which
// serves most blocks of a gentle mapping, each half of the block lies in two rows of 8 bytes,
// and one shuffle of them gives every neighbour of the half in place.
#ifndef KYCAP_WARP_WINDOW_H
#define KYCAP_WARP_WINDOW_H

#include <cstdint>

namespace kycap::imaging::detail {

constexpr std::int32_t kWindowMaxWidth = 1024, kWindowMaxHeight = 1024; // output sizes
constexpr std::int32_t kBlockPixels = 8;
constexpr std::int32_t kWindowWidth = 16, kWindowHeight = 3;

// The pick word, one per pixel of a block, is the byte-shuffle control of that pixel's two
// neighbours in a window row: the low byte holds the window column of the left neighbour (bits
// 0-3), the high byte that of the right one (the next column). Bit 4 of both bytes tells that the
// neighbourhood starts in the window's second row: shifted left by 3, it becomes bit 7 of each
// byte, which is what a byte blend tests. Bits 5-6 of the low byte hold the kind. Byte shuffles
// read only bits 0-3 and 7 of an index, so the word serves as one as it is.
constexpr std::uint16_t kPickSecondRow = 0x1010;
constexpr int kPickSecondRowToBlendBit = 3;
constexpr int kPickKindShift = 5;
constexpr std::uint16_t kKindBlend = 0, kKindOutside = 1, kKindCopy = 2, kKindBits = 3;

// A block of 8 output pixels: their pick words, the first one's index and where its window
// starts in the source, or a negative mark for a block without a window. (Pick words belong to
// a block, not to a pixel: the last block of a row overlaps its neighbour with another window.)
constexpr std::int32_t kBlockPlain = -1, kBlockOutside = -2;
struct WindowBlock {
    std::uint16_t picks[kBlockPixels];
    std::int32_t window;
    std::int32_t first;
};

// A block without a window whose pixels are all outside stands for a span of the output, every
// byte of it 255, from first on: consecutive such blocks (the margins of the image, most of a
// row at its top and bottom, and a row's right margin with the next one's left) are one entry,
// so that a frame reads one entry instead of a 24-byte block for every eight bytes of white.
// Its length lies in its first two pick words, which it has no use for.
inline std::int32_t outsideBytes(const WindowBlock& span) noexcept {
    return static_cast<std::int32_t>(span.picks[0] | std::uint32_t(span.picks[1]) << 16);
}
inline void setOutsideBytes(WindowBlock& span, std::int32_t bytes) noexcept {
    span.picks[0] = static_cast<std::uint16_t>(bytes);
    span.picks[1] = static_cast<std::uint16_t>(std::uint32_t(bytes) >> 16);
}

// The narrow form of an all-blend block: each half of the block (four pixels) has its
// neighbourhoods in one source row pair and eight columns, so its two rows of 8 bytes, loaded into
// one 16-byte register, give each pixel's four neighbours with one byte shuffle. Its control, per
// pixel, is c, c + 1, 8 + c, 9 + c (left and right neighbour in the upper row, then in the lower),
// where c is the pixel's column in the half's eight; only the columns are stored, one byte a pixel,
// and a kernel spreads them into the control with one byte shuffle (each column to its pixel's
// four bytes) and one add (0, 1, 8, 9). The blocks are read by every frame: eight bytes instead of
// the 32 of the control make a block 24 bytes (the wide form's size) instead of 44, and what a
// frame reads about a fifth less, which is what a frame after an idle spell, with the plan out of
// the caches, pays for. window[h] is where half h's rows start.
//
// After an idle spell the AVX2 and AVX-512 kernels read no fractions for a narrow block: they
// work out its pixels' positions from the sums the literal warp carries (PositionSums), as
// exactly as the literal warp does, from row and column; the plan keeps in the narrow form only
// blocks for which it does (see PositionSums).
constexpr std::int32_t kNarrowWidth = 8, kHalfPixels = 4;
struct NarrowBlock {
    std::uint8_t columns[kBlockPixels];
    std::int32_t window[2];
    std::int32_t first;
    std::uint16_t row, column; // of the first pixel
};

// A block is described in one of the two forms.
union BlockForm {
    WindowBlock wide;
    NarrowBlock narrow;
};
static_assert(sizeof(NarrowBlock) <= sizeof(WindowBlock), "the narrow form no bigger");

// The three sums the literal warp carries, by output column (the column sums, the same in every
// row) and by output row (the row sums): pixel (c, r)'s denominator is w = columnW[c] + rowW[r]
// and its position ((columnX[c] + rowX[r]) / w, (columnY[c] + rowY[r]) / w), the numerators
// exact and each quotient rounded once. The AVX2 kernel (and the AVX-512 one, with the same
// operations) works the quotients out in single precision with their remainders
// (warp_avx2.cpp), which gives the literal positions almost everywhere; the plan tries that
// form on every narrow block where the processor runs it, and keeps in the narrow form only
// blocks for which it gives every position exactly.
struct PositionSums {
    const float *columnW, *columnX, *columnY;
    const float *rowW, *rowX, *rowY;
};

// The fractions of the blocks in the wide form, for the kernels that work out the others: block p's
// eight fx and then its eight fy at (p - narrowBlocks) * kSideFloats, in block order, so that a
// frame reads them as one short stream instead of a line or two of each per-pixel array at every
// border.
constexpr std::int32_t kSideFloats = 2 * kBlockPixels;

// The blocks of a plan, in three runs, each in output order: blocks[0, narrowBlocks) are
// all-blend blocks in the narrow form; then, in the wide form, the other all-blend blocks up to
// blendBlocks, and the rest (with the outside spans) up to blockCount. Every block writes its own
// bytes only, and a kernel rewrites the uncertain lanes of the blocks of one step with the literal
// bytes before it starts the next step, so the result does not depend on the order of the blocks,
// even where the last block of a row overlaps its neighbour.
struct WindowTables {
    const BlockForm* blocks;
    std::int32_t narrowBlocks, blendBlocks, blockCount;
    PositionSums sums;
    const float* sideFractions;
};

// The first output column of block b of a row: blocks tile the row, the last one moved left
// to end with the row (it overlaps its neighbour and writes the same bytes again).
inline std::int32_t blockColumn(std::int32_t b, std::int32_t outputWidth) noexcept {
    const std::int32_t c = b * kBlockPixels;
    return c + kBlockPixels <= outputWidth ? c : outputWidth - kBlockPixels;
}

} // namespace kycap::imaging::detail

#endif
