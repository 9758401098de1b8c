// The constant mapping is defined by its 32-bit patterns, not by its decimals.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "imaging/correction.h"

namespace kycap::imaging {
namespace {

// Copies the float's bytes, which avoids the undefined behaviour of reading it through an integer
// pointer.
std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(CorrectionCoefficients, HoldTheirBitPatterns) {
    const WarpCoefficients& k = kCorrectionCoefficients;
    const struct {
        const char* field;
        float value;
        std::uint32_t pattern;
    } fields[] = {
        {"xPerColumn", k.xPerColumn, 0x3FC2DE34}, {"xPerRow", k.xPerRow, 0x3E171AA0},
        {"xOrigin", k.xOrigin, 0xC27F0AA1},       {"yPerColumn", k.yPerColumn, 0xB9B2D702},
        {"yPerRow", k.yPerRow, 0x3F9073C9},       {"yOrigin", k.yOrigin, 0xC1D5DDC6},
        {"wPerColumn", k.wPerColumn, 0xB6BEECBA}, {"wPerRow", k.wPerRow, 0x3A735273},
    };
    // Compared as integers, so a change in the last bit fails, and so would 0 against -0, which
    // float equality accepts.
    for (const auto& f : fields)
        EXPECT_EQ(bits(f.value), f.pattern) << f.field;
    EXPECT_EQ(bits(kCorrectionWOrigin), 0x3F800000u);
    // Eight floats with no padding let the struct be read as an array; index 6 must then be the
    // seventh field, wPerColumn.
    static_assert(sizeof(WarpCoefficients) == 8 * sizeof(float), "eight floats in table order");
    EXPECT_EQ(reinterpret_cast<const float*>(&k)[6], k.wPerColumn);
}

TEST(CorrectionCoefficients, SizesOfTheTwoImages) {
    // One byte per pixel: the byte counts are fixed at build time, and the checks below tie them
    // to width times height.
    static_assert(kRawBytes == 110976 && kCorrectedBytes == 138450, "frame and image sizes");
    EXPECT_EQ(kRawWidth * kRawHeight, kRawBytes);
    EXPECT_EQ(kCorrectedWidth * kCorrectedHeight, kCorrectedBytes);
}

} // namespace
} // namespace kycap::imaging
