// The precomputed form against the literal warpImage, byte for byte, with every kernel.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "imaging/WarpPlan.h"
#include "imaging/correction.h"
#include "imaging/literal_rules.h"
#include "imaging_test_support.h"

namespace kycap::imaging {
namespace {

using test::FrameKind;
using test::makeFrame;

constexpr auto& kKernels = WarpPlan::kKernels;

struct Sizes {
    std::int32_t sourceWidth, sourceHeight, outputWidth, outputHeight;
};

// Runs every supported kernel of a plan for (sizes, k, wOrigin) on the frames and compares
// each output with warpImage's, as for a frame back to back and for one after an idle spell (a
// kernel may work out its fractions then). The output buffer is one byte longer, to catch a
// write past it.
void expectSameAsLiteral(WarpPlan& plan, const Sizes& s, const WarpCoefficients& k, float wOrigin,
                         const std::vector<std::vector<std::uint8_t>>& frames,
                         const std::string& what) {
    ASSERT_TRUE(
        plan.build(s.sourceWidth, s.sourceHeight, s.outputWidth, s.outputHeight, k, wOrigin))
        << what;
    const std::size_t pixels = std::size_t(s.outputWidth) * s.outputHeight;
    std::vector<std::uint8_t> literal(pixels), fast(pixels + 1);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        warpImage(frames[f].data(), s.sourceWidth, s.sourceHeight, s.outputWidth, s.outputHeight, k,
                  wOrigin, literal.data());
        for (WarpPlan::Kernel kernel : kKernels) {
            if (!WarpPlan::supported(kernel))
                continue;
            for (bool planCold : {false, true}) {
                const std::string run = std::string(WarpPlan::name(kernel)) +
                                        (planCold ? " after an idle spell" : " back to back");
                std::fill(fast.begin(), fast.end(), 0x5A);
                plan.run(frames[f].data(), fast.data(), kernel, planCold);
                ASSERT_EQ(fast[pixels], 0x5A) << what << ", " << run << ": wrote past the end";
                for (std::size_t i = 0; i < pixels; ++i)
                    ASSERT_EQ(fast[i], literal[i])
                        << what << ", frame " << f << ", " << run << ", column "
                        << i % s.outputWidth << ", row " << i / s.outputWidth;
            }
        }
    }
}

std::vector<std::vector<std::uint8_t>> framesOf(std::int32_t width, std::int32_t height,
                                                std::uint64_t seed) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (FrameKind kind : {FrameKind::Noise, FrameKind::Ridges, FrameKind::Flat,
                           FrameKind::Extremes, FrameKind::Steps}) {
        frames.push_back(makeFrame(kind, seed, width, height));
        if (width == kRawWidth && height == kRawHeight)
            turnFrameLiteral(frames.back().data(), width, height);
    }
    return frames;
}

class WarpPlanTest : public ::testing::Test {
  protected:
    std::unique_ptr<WarpPlan> plan{new WarpPlan};
};

TEST_F(WarpPlanTest, ConstantMappingOnRandomFrames) {
    const Sizes sizes = {kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight};
    for (std::uint64_t seed = 0; seed < 8; ++seed)
        expectSameAsLiteral(*plan, sizes, kCorrectionCoefficients, kCorrectionWOrigin,
                            framesOf(kRawWidth, kRawHeight, 100 + seed),
                            "seed " + std::to_string(seed));
}

TEST_F(WarpPlanTest, AnyCoefficientsOnTheFrameSizes) {
    const Sizes sizes = {kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight};
    const auto frames = framesOf(kRawWidth, kRawHeight, 5);
    for (const auto& k : test::coefficientCases(11, 6))
        expectSameAsLiteral(*plan, sizes, k.k, k.wOrigin, frames, k.name);
}

TEST_F(WarpPlanTest, AnyCoefficientsOnOtherSizes) {
    test::Random random(17);
    // Small sources, one-row and one-column outputs, and large outputs whose rows end in an
    // overlapping block, up to as many rows as the window kernel takes and beyond.
    const Sizes fixed[] = {{2, 2, 1, 1},       {2, 2, 5, 3},        {3, 2, 9, 9},
                           {4, 3, 7, 1},       {50, 40, 50, 40},    {17, 9, 33, 21},
                           {384, 289, 1, 390}, {5, 300, 355, 3},    {40, 30, 135, 1024},
                           {16, 16, 9, 1024},  {20, 20, 1000, 138}, {16, 16, 9, 15383}};
    std::vector<Sizes> sizes(std::begin(fixed), std::end(fixed));
    for (int n = 0; n < 6; ++n)
        sizes.push_back({random.between(2, 80), random.between(2, 80), random.between(1, 120),
                         random.between(1, 120)});
    for (const Sizes& s : sizes) {
        const auto frames = framesOf(s.sourceWidth, s.sourceHeight, 23);
        // Scale the mapping to the source, so that it covers it partly.
        for (auto k : test::coefficientCases(29, 2)) {
            const std::string what = k.name + " on " + std::to_string(s.sourceWidth) + "x" +
                                     std::to_string(s.sourceHeight) + " -> " +
                                     std::to_string(s.outputWidth) + "x" +
                                     std::to_string(s.outputHeight);
            expectSameAsLiteral(*plan, s, k.k, k.wOrigin, frames, what);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST_F(WarpPlanTest, RefusesWhatItCannotHold) {
    const WarpCoefficients identity = {1, 0, 0, 0, 1, 0, 0, 0};
    const struct {
        const char* name;
        Sizes s;
    } cases[] = {
        {"one source column", {1, 10, 10, 10}},
        {"one source row", {10, 1, 10, 10}},
        {"output above capacity", {10, 10, 1000, 1000}},
        {"source above 2^30 bytes", {65536, 16385, 10, 10}},
    };
    for (const auto& k : cases)
        EXPECT_FALSE(plan->build(k.s.sourceWidth, k.s.sourceHeight, k.s.outputWidth,
                                 k.s.outputHeight, identity, 1.0f))
            << k.name;
    EXPECT_TRUE(plan->build(2, 2, 1, WarpPlan::kCapacity, identity, 1.0f));
}

// KYCAP_KERNEL caps the choice at the named kernel; the cap falls to the next slower kernel
// the processor runs, and anything else leaves the fastest.
TEST(KernelChoice, RequestCapsTheFastestSupportedKernel) {
    using K = WarpPlan::Kernel;
    const K avx2 = WarpPlan::supported(K::Avx2)    ? K::Avx2
                   : WarpPlan::supported(K::Sse41) ? K::Sse41
                                                   : K::Sse2;
    const K fastest = WarpPlan::supported(K::Avx512) ? K::Avx512 : avx2;
    const struct {
        const char* request;
        K expected;
    } cases[] = {
        {nullptr, fastest},  {"", fastest},
        {"avx512", fastest}, {"AVX2", fastest},
        {"avx2", avx2},      {"sse41", WarpPlan::supported(K::Sse41) ? K::Sse41 : K::Sse2},
        {"sse2", K::Sse2},   {"plain", K::Plain},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WarpPlan::kernelFor(c.request), c.expected) << (c.request ? c.request : "(none)");
    EXPECT_TRUE(WarpPlan::supported(WarpPlan::fastestKernel()));
    std::string runs;
    for (K kernel : kKernels)
        if (WarpPlan::supported(kernel))
            runs += std::string(" ") + WarpPlan::name(kernel);
    std::printf("kernels tested on this processor:%s; run() uses %s\n", runs.c_str(),
                WarpPlan::name(WarpPlan::fastestKernel()));
}

// The vector kernels keep a lane when the single-precision blend, widened by a margin, cannot
// straddle a byte boundary, and when all four neighbours are equal. Both rest on claims about
// the literal blend that are checked here directly: every equal neighbourhood gives its own
// value at every pixel of the constant mapping, and the literal blend stays well inside the
// margin of the single-precision blend for any fractions in [-1, 1].
TEST(VectorKernelClaims, EqualNeighboursGiveTheirValue) {
    std::unique_ptr<WarpPlan> plan(new WarpPlan);
    ASSERT_TRUE(plan->build(kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight,
                            kCorrectionCoefficients, kCorrectionWOrigin));
    // Per pixel, the frame of one grey level p gives p wherever the pixel is covered.
    std::vector<std::uint8_t> covered(kCorrectedBytes), out(kCorrectedBytes);
    std::vector<std::uint8_t> frame(kRawBytes, 0);
    plan->run(frame.data(), covered.data(), WarpPlan::Kernel::Plain);
    std::vector<std::uint8_t> white(kRawBytes, 255);
    plan->run(white.data(), out.data(), WarpPlan::Kernel::Plain);
    for (int p = 0; p < 256; ++p) {
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(p));
        warpImage(frame.data(), kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight,
                  kCorrectionCoefficients, kCorrectionWOrigin, out.data());
        for (int i = 0; i < kCorrectedBytes; ++i) {
            if (covered[i] == 0) { // covered pixels give 0 for the black frame
                ASSERT_EQ(out[i], p) << "grey " << p << ", pixel " << i;
            }
        }
    }
}

TEST(VectorKernelClaims, LiteralBlendWithinTheMarginOfTheFloatBlend) {
    test::Random random(31);
    double worst = 0;
    for (int n = 0; n < 2000000; ++n) {
        const unsigned p00 = random.next() & 255, p10 = random.next() & 255,
                       p01 = random.next() & 255, p11 = random.next() & 255;
        const float fx = random.uniform(-1.0f, 1.0f), fy = random.uniform(-1.0f, 1.0f);
        const float l = float(p00) + (float(p01) - float(p00)) * fy;
        const float r = float(p10) + (float(p11) - float(p10)) * fy;
        const float v = l + (r - l) * fx;
        const float right = static_cast<float>(p10 * (1.0 - fy) + p11 * double(fy));
        const float left = static_cast<float>(p00 * (1.0 - fy) + p01 * double(fy));
        const float literal = static_cast<float>(left * (1.0 - fx) + right * double(fx));
        const double gap = std::fabs(double(literal) - double(v));
        worst = gap > worst ? gap : worst;
        // The byte of the literal value is the literal blend's byte.
        const float clamped = literal > 255 ? 255 : literal < 0 ? 0 : literal;
        ASSERT_EQ(literal::blend(p00, p10, p01, p11, fx, fy), static_cast<int>(clamped));
    }
    // The bound behind the margin is 7905 * 2^-24; the margin itself is 2^-10.
    EXPECT_LE(worst, 7905 * 0x1p-24);
    EXPECT_LT(worst, 0x1p-10 / 4);
}

} // namespace
} // namespace kycap::imaging
