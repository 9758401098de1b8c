// warpImage, the literal form, against the behaviour defined for the constant mapping and for
// simple mappings whose results can be worked out by hand.
#include <gtest/gtest.h>

#include "imaging/correction.h"
#include "imaging_test_support.h"

namespace kycap::imaging {
namespace {

using test::FrameKind;
using test::makeFrame;

std::vector<std::uint8_t> corrected(const std::vector<std::uint8_t>& turned) {
    std::vector<std::uint8_t> image(kCorrectedBytes, 0x5A);
    warpImage(turned.data(), kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight,
              kCorrectionCoefficients, kCorrectionWOrigin, image.data());
    return image;
}

std::uint8_t at(const std::vector<std::uint8_t>& image, int column, int row) {
    return image[std::size_t(row) * kCorrectedWidth + column];
}

std::vector<std::uint8_t> turnedFrame(FrameKind kind, std::uint64_t seed) {
    std::vector<std::uint8_t> frame = makeFrame(kind, seed, kRawWidth, kRawHeight);
    turnFrameLiteral(frame.data(), kRawWidth, kRawHeight);
    return frame;
}

TEST(WarpLiteral, UncoveredBordersAre255ForEveryFrame) {
    for (FrameKind kind : {FrameKind::Noise, FrameKind::Flat, FrameKind::Extremes})
        for (std::uint64_t seed = 0; seed < 3; ++seed) {
            const std::vector<std::uint8_t> image = corrected(turnedFrame(kind, seed));
            for (int r = 0; r < kCorrectedHeight; ++r)
                for (int c = 0; c < kCorrectedWidth; ++c) {
                    if (r <= 22 || r >= 367 || c <= 5 || c >= 344) {
                        ASSERT_EQ(at(image, c, r), 255) << "column " << c << ", row " << r;
                    }
                }
        }
}

TEST(WarpLiteral, UniformFrames) {
    std::vector<std::uint8_t> white(kRawBytes, 255);
    turnFrameLiteral(white.data(), kRawWidth, kRawHeight);
    EXPECT_EQ(corrected(white), std::vector<std::uint8_t>(kCorrectedBytes, 255));

    std::vector<std::uint8_t> black(kRawBytes, 0);
    turnFrameLiteral(black.data(), kRawWidth, kRawHeight);
    const std::vector<std::uint8_t> image = corrected(black);
    // x >= 1: 0. The middle of the image maps well inside.
    for (int r = 40; r < 350; ++r)
        for (int c = 60; c < 290; ++c)
            ASSERT_EQ(at(image, c, r), 0) << "column " << c << ", row " << r;
    // (24, 40) maps to about (0.663, 0.331): 255 (1 - fx) from the marked column 0.
    EXPECT_GE(at(image, 40, 24), 84);
    EXPECT_LE(at(image, 40, 24), 87);
    // (366, 6) maps to about (-0.461, 288.361): a plain copy of turned pixel (0, 288), 255.
    EXPECT_EQ(at(image, 6, 366), 255);
}

TEST(WarpLiteral, BlendsTheFourNeighboursOfItsPosition) {
    // Output (row 195, column 177) maps to about (198.714, 163.791).
    std::vector<std::uint8_t> turned(kRawBytes, 0);
    auto set = [&](int i, int j, std::uint8_t v) { turned[std::size_t(j) * kRawWidth + i] = v; };
    set(198, 163, 100);
    set(199, 163, 200);
    set(198, 164, 40);
    set(199, 164, 220);
    const double fx = 0.714, fy = 0.791;
    const double left = 100 * (1 - fy) + 40 * fy, right = 200 * (1 - fy) + 220 * fy;
    const double expected = left * (1 - fx) + right * fx; // about 169.1
    const int value = at(corrected(turned), 177, 195);
    EXPECT_NEAR(value, expected, 1.0);
}

TEST(WarpLiteral, RowTwentyThreeExtrapolatesUpwardAndIsClamped) {
    // Rows 0 and 1 of the turned frame far apart: output row 23 maps to y in (-0.86, -0.77)
    // and extrapolates beyond row 0, below 0 or above 255.
    const struct {
        std::uint8_t row0, row1, expected;
    } cases[] = {{0, 255, 0}, {255, 0, 255}, {10, 250, 0}};
    for (const auto& k : cases) {
        std::vector<std::uint8_t> turned(kRawBytes, 128);
        for (int i = 0; i < kRawWidth; ++i) {
            turned[i] = k.row0;
            turned[kRawWidth + i] = k.row1;
        }
        const std::vector<std::uint8_t> image = corrected(turned);
        for (int c = 60; c < 280; ++c)
            ASSERT_EQ(at(image, c, 23), k.expected)
                << "rows " << int(k.row0) << ", " << int(k.row1) << ", column " << c;
    }
}

TEST(WarpLiteral, SimpleMappings) {
    const WarpCoefficients identity = {1, 0, 0, 0, 1, 0, 0, 0};
    const std::vector<std::uint8_t> source = makeFrame(FrameKind::Noise, 3, 50, 40);
    std::vector<std::uint8_t> output(50 * 40, 0);
    warpImage(source.data(), 50, 40, 50, 40, identity, 1.0f, output.data());
    EXPECT_EQ(output, source) << "the identity copies the source";

    // Half a pixel to the right: 10 and 13 give 11 (11.5 truncated); the last column and the
    // last row are plain copies. 0.9 of the way from 127 to 128 gives 127, not 128.
    const struct {
        const char* name;
        float xOrigin;
        std::vector<std::uint8_t> source, expected;
    } cases[] = {
        {"half", 0.5f, {10, 13, 10, 13, 20, 30, 40, 50}, {11, 11, 11, 13, 20, 30, 40, 50}},
        {"truncated", 0.9f, {127, 128, 127, 128, 0, 0, 0, 0}, {127, 127, 127, 128, 0, 0, 0, 0}},
    };
    for (const auto& k : cases) {
        std::vector<std::uint8_t> out(8, 0);
        warpImage(k.source.data(), 4, 2, 4, 2, {1, 0, k.xOrigin, 0, 1, 0, 0, 0}, 1.0f, out.data());
        EXPECT_EQ(out, k.expected) << k.name;
    }
}

TEST(WarpLiteral, PositionsOutsideTheSourceLeave255) {
    const std::vector<std::uint8_t> source(16 * 16, 7);
    const struct {
        const char* name;
        WarpCoefficients k;
        float wOrigin;
    } cases[] = {
        {"zero denominator", {1, 0, 0, 0, 1, 0, 0, 0}, 0.0f},
        {"beyond 32 bits", {1e12f, 0, 3e9f, 0, 1e12f, 3e9f, 0, 0}, 1.0f},
        {"beyond 32 bits negative", {-3e9f, 0, -1e10f, 0, 1, 0, 0, 0}, 1.0f},
        {"not finite", {1, 0, NAN, 0, 1, 0, 0, 0}, 1.0f},
        {"left of column -1", {1, 0, -40.5f, 0, 1, 0, 0, 0}, 1.0f},
    };
    for (const auto& k : cases) {
        std::vector<std::uint8_t> out(16 * 16, 0);
        warpImage(source.data(), 16, 16, 16, 16, k.k, k.wOrigin, out.data());
        EXPECT_EQ(out, std::vector<std::uint8_t>(16 * 16, 255)) << k.name;
    }
    // The output beyond outputWidth x outputHeight is not touched.
    std::vector<std::uint8_t> out(16 * 16 + 8, 0);
    warpImage(source.data(), 16, 16, 16, 16, {1, 0, 0, 0, 1, 0, 0, 0}, 0.0f, out.data());
    EXPECT_EQ(out[16 * 16], 0);
}

} // namespace
} // namespace kycap::imaging
