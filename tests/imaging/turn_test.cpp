// The turn: its defined pixels on the frame size, and the fast form against the plain loop.
#include <gtest/gtest.h>

#include "imaging/correction.h"
#include "imaging_test_support.h"

namespace kycap::imaging {
namespace {

using test::FrameKind;
using test::makeFrame;

TEST(TurnFrame, RawFramePixels) {
    const std::vector<std::uint8_t> raw = makeFrame(FrameKind::Noise, 1, kRawWidth, kRawHeight);
    // turnFrame works in place, so the test keeps raw to compare with.
    std::vector<std::uint8_t> turned = raw;
    turnFrame(turned.data(), kRawWidth, kRawHeight);
    auto rawAt = [&](int i, int j) { return raw[std::size_t(j) * kRawWidth + i]; };
    auto at = [&](int i, int j) { return turned[std::size_t(j) * kRawWidth + i]; };
    // Pixel (i, j) comes from raw (383 - i, 288 - j), a half turn, except that column 0 is set to
    // 255; so (1, 0) takes (382, 288).
    EXPECT_EQ(at(0, 0), 255);
    EXPECT_EQ(at(1, 0), rawAt(382, 288));
    EXPECT_EQ(at(383, 288), rawAt(0, 0));
    // Row 144 maps onto itself, so columns 191 and 192 swap places within it.
    EXPECT_EQ(at(191, 144), rawAt(192, 144));
    EXPECT_EQ(at(192, 144), rawAt(191, 144));
    for (int j = 0; j < kRawHeight; ++j) {
        // ASSERT stops at the first wrong pixel instead of reporting up to 110976 of them.
        ASSERT_EQ(at(0, j), 255) << "row " << j;
        for (int i = 1; i < kRawWidth; ++i)
            ASSERT_EQ(at(i, j), rawAt(kRawWidth - 1 - i, kRawHeight - 1 - j)) << i << ", " << j;
    }
}

TEST(TurnFrame, FastFormEqualsPlainLoop) {
    // Odd and even byte counts, sizes below, at and around the 32-byte step of the SSE2 form
    // and the 64-byte step of the AVX2 one, which leaves its middle to the SSE2 loop.
    const struct {
        std::int32_t width, height;
    } sizes[] = {{1, 1},   {2, 1},   {1, 3},  {3, 5},     {31, 1},    {32, 1},   {33, 1}, {16, 2},
                 {17, 2},  {5, 13},  {64, 1}, {65, 3},    {63, 1},    {96, 1},   {97, 1}, {127, 1},
                 {128, 1}, {129, 1}, {7, 97}, {384, 289}, {355, 390}, {383, 291}};
    for (const auto& size : sizes)
        for (std::uint64_t seed = 0; seed < 3; ++seed) {
            std::vector<std::uint8_t> plain =
                makeFrame(FrameKind::Noise, seed, size.width, size.height);
            std::vector<std::uint8_t> fast = plain;
            turnFrameLiteral(plain.data(), size.width, size.height);
            turnFrame(fast.data(), size.width, size.height);
            ASSERT_EQ(fast, plain) << size.width << " x " << size.height << " seed " << seed;
        }
}

TEST(TurnFrame, TwiceGivesTheFrameWithBothEndColumnsMarked) {
    std::vector<std::uint8_t> frame = makeFrame(FrameKind::Ridges, 7, kRawWidth, kRawHeight);
    const std::vector<std::uint8_t> raw = frame;
    turnFrame(frame.data(), kRawWidth, kRawHeight);
    turnFrame(frame.data(), kRawWidth, kRawHeight);
    for (int j = 0; j < kRawHeight; ++j)
        for (int i = 0; i < kRawWidth; ++i) {
            const std::size_t n = std::size_t(j) * kRawWidth + i;
            // The second turn carries the 255 of column 0 to column 383 and marks column 0 again,
            // so these two columns of the raw frame are lost while columns 1 to 382 come back.
            ASSERT_EQ(frame[n], (i == 0 || i == kRawWidth - 1) ? 255 : raw[n]) << i << ", " << j;
        }
}

} // namespace
} // namespace kycap::imaging
