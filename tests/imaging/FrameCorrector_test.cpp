// correctImage's work: the turn and the constant warp, as the literal forms give them, and
// the same bytes on every target.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "imaging/FrameCorrector.h"
#include "imaging/WarpPlan.h"
#include "imaging/correction.h"
#include "imaging_test_support.h"

namespace kycap::imaging {
namespace {

using test::FrameKind;
using test::makeFrame;

class FrameCorrectorTest : public ::testing::Test {
  protected:
    // Large (it holds its plan): kept off the stack, as the plugin object keeps it on the heap.
    std::unique_ptr<FrameCorrector> corrector{new FrameCorrector};
};

// The kernel behind correct() is the one KYCAP_KERNEL asks for (the test runs once per kernel).
TEST(FrameCorrectorKernel, TheEnvironmentChoosesIt) {
    const char* request = std::getenv("KYCAP_KERNEL");
    EXPECT_EQ(WarpPlan::fastestKernel(), WarpPlan::kernelFor(request));
    std::printf("KYCAP_KERNEL=%s: correct() runs %s\n", request ? request : "(unset)",
                WarpPlan::name(WarpPlan::fastestKernel()));
}

TEST_F(FrameCorrectorTest, EqualsTheLiteralTurnAndWarp) {
    for (FrameKind kind : {FrameKind::Noise, FrameKind::Ridges, FrameKind::Flat,
                           FrameKind::Extremes, FrameKind::Steps})
        for (std::uint64_t seed = 0; seed < 4; ++seed) {
            std::vector<std::uint8_t> frame = makeFrame(kind, seed, kRawWidth, kRawHeight);
            std::vector<std::uint8_t> turned = frame;
            turnFrameLiteral(turned.data(), kRawWidth, kRawHeight);
            std::vector<std::uint8_t> expected(kCorrectedBytes), image(kCorrectedBytes, 0x5A);
            warpImage(turned.data(), kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight,
                      kCorrectionCoefficients, kCorrectionWOrigin, expected.data());
            corrector->correct(frame.data(), image.data());
            ASSERT_EQ(frame, turned) << "the frame is turned in place; seed " << seed;
            ASSERT_EQ(image, expected) << "seed " << seed;
        }
}

// The digest of the corrected images of fixed frames: the same constant on Linux and on
// Windows, with the literal form and with the fast form.
TEST_F(FrameCorrectorTest, SameBytesOnEveryTarget) {
    const char* const kDigest = "14bc7cd4adb5441d5fcc6f09901f0abe75565f545e062f81ec3daa65cedea687";
    std::vector<std::uint8_t> fast, literal;
    for (FrameKind kind : {FrameKind::Noise, FrameKind::Ridges, FrameKind::Extremes})
        for (std::uint64_t seed : {1u, 2u}) {
            std::vector<std::uint8_t> frame = makeFrame(kind, seed, kRawWidth, kRawHeight);
            std::vector<std::uint8_t> turned = frame;
            std::vector<std::uint8_t> image(kCorrectedBytes);
            corrector->correct(frame.data(), image.data());
            fast.insert(fast.end(), image.begin(), image.end());
            turnFrameLiteral(turned.data(), kRawWidth, kRawHeight);
            warpImage(turned.data(), kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight,
                      kCorrectionCoefficients, kCorrectionWOrigin, image.data());
            literal.insert(literal.end(), image.begin(), image.end());
        }
    EXPECT_EQ(test::sha256(literal), kDigest);
    EXPECT_EQ(test::sha256(fast), kDigest);
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(test::sha256({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(test::sha256(std::vector<std::uint8_t>(abc.begin(), abc.end())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(test::sha256(std::vector<std::uint8_t>(two.begin(), two.end())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

} // namespace
} // namespace kycap::imaging
