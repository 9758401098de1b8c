// The correction under a host's floating-point settings: the same bytes, no trap, and the
// settings handed back as they were.
#include <algorithm>
#include <memory>

#include <emmintrin.h>
#include <gtest/gtest.h>

#include "imaging/FrameCorrector.h"
#include "imaging/WarpPlan.h"
#include "imaging/correction.h"
#include "imaging/fp_env.h"
#include "imaging_test_support.h"

namespace kycap::imaging {
namespace {

using test::FrameKind;
using test::makeFrame;

// MXCSR fields.
constexpr std::uint32_t kInvalid = 1u << 7, kDivideByZero = 1u << 9, kOverflow = 1u << 10;
constexpr std::uint32_t kTowardZero = 3u << 13, kUpward = 2u << 13, kDownward = 1u << 13;
constexpr std::uint32_t kFlushToZero = 1u << 15, kDenormalsAreZero = 1u << 6;
constexpr std::uint32_t kDefault = 0x1F80, kInexactFlag = 1u << 5;

struct X87 {
    std::uint16_t control = 0, status = 0;
};
#if defined(__i386__)
// On the 32-bit build floats pass through the x87 unit, so the host's x87 settings count too.
X87 readX87() {
    X87 s;
    __asm__ __volatile__("fnstcw %0\n\tfnstsw %1" : "=m"(s.control), "=m"(s.status));
    return s;
}
void writeX87Control(std::uint16_t control) {
    __asm__ __volatile__("fldcw %0" : : "m"(control));
}
// Exceptions unmasked (invalid, zero divide, overflow), 24-bit precision, round toward zero.
constexpr std::uint16_t kHostileX87 = 0x0C72;
#else
X87 readX87() {
    return {};
}
void writeX87Control(std::uint16_t) {}
constexpr std::uint16_t kHostileX87 = 0;
#endif

struct Outputs {
    std::vector<std::uint8_t> corrected, zeroPlan, zeroLiteral;
};

// Runs the three entry points once; between setting the environment and reading it back
// nothing else computes in floating point.
struct Observed {
    std::uint32_t mxcsrAfter = 0;
    X87 x87Before, x87After;
    Outputs out;
};

const WarpCoefficients kZeroDenominator = {1, 0, 0, 0, 1, 0, -0x1p-7f, 0};

Observed runUnder(std::uint32_t mxcsr, bool hostileX87) {
    Observed run;
    std::unique_ptr<FrameCorrector> corrector;
    std::unique_ptr<WarpPlan> plan(new WarpPlan);
    std::vector<std::uint8_t> frame = makeFrame(FrameKind::Ridges, 9, kRawWidth, kRawHeight);
    const std::vector<std::uint8_t> source = makeFrame(FrameKind::Noise, 10, 200, 150);
    run.out.corrected.assign(kCorrectedBytes, 0);
    run.out.zeroPlan.assign(200 * 150, 0);
    run.out.zeroLiteral.assign(200 * 150, 0);
    const std::uint32_t saved = _mm_getcsr();
    const X87 savedX87 = readX87();
    if (hostileX87)
        writeX87Control(kHostileX87);
    run.x87Before = readX87();
    _mm_setcsr(mxcsr);
    // In the plugin the object is built on a host thread, in the host's environment.
    corrector.reset(new FrameCorrector);
    corrector->correct(frame.data(), run.out.corrected.data());
    const bool built = plan->build(200, 150, 200, 150, kZeroDenominator, 1.0f);
    plan->run(source.data(), run.out.zeroPlan.data());
    warpImage(source.data(), 200, 150, 200, 150, kZeroDenominator, 1.0f,
              run.out.zeroLiteral.data());
    run.mxcsrAfter = _mm_getcsr();
    run.x87After = readX87();
    _mm_setcsr(saved);
    writeX87Control(savedX87.control);
    EXPECT_TRUE(built);
    return run;
}

TEST(FloatEnvironment, SameBytesAndSettingsRestored) {
    const Observed reference = runUnder(kDefault, false);
    // The zero-denominator column (c = 128) is left at 255.
    EXPECT_EQ(reference.out.zeroLiteral[128], 255);
    EXPECT_LT(std::count(reference.out.zeroLiteral.begin(), reference.out.zeroLiteral.end(), 255),
              200 * 150);
    const struct {
        const char* name;
        std::uint32_t mxcsr;
        bool hostileX87;
    } cases[] = {
        {"toward zero", kDefault | kTowardZero, false},
        {"upward", kDefault | kUpward, false},
        {"downward", kDefault | kDownward, false},
        {"divide by zero unmasked", kDefault & ~kDivideByZero, false},
        {"invalid and overflow unmasked", kDefault & ~(kInvalid | kOverflow), false},
        {"all unmasked, toward zero, flags raised", kTowardZero | 0x3F, false},
        {"flush to zero and denormals are zero", kDefault | kFlushToZero | kDenormalsAreZero,
         false},
        {"x87 unmasked and at 24 bits", (kDefault & ~kDivideByZero) | kUpward, true},
    };
    for (const auto& k : cases) {
        const Observed run = runUnder(k.mxcsr, k.hostileX87);
        EXPECT_EQ(run.mxcsrAfter, k.mxcsr) << k.name;
        EXPECT_EQ(run.x87After.control, run.x87Before.control) << k.name;
        EXPECT_EQ(run.x87After.status, run.x87Before.status) << k.name;
        EXPECT_TRUE(run.out.corrected == reference.out.corrected) << k.name;
        EXPECT_TRUE(run.out.zeroPlan == reference.out.zeroPlan) << k.name;
        EXPECT_TRUE(run.out.zeroLiteral == reference.out.zeroLiteral) << k.name;
    }
}

TEST(FloatEnvironment, GuardSetsNearestMaskedAndRestoresFlags) {
    const std::uint32_t saved = _mm_getcsr();
    const std::uint32_t hostile = kTowardZero | kFlushToZero | kInexactFlag;
    _mm_setcsr(hostile);
    std::uint32_t inside = 0, after = 0;
    {
        FloatEnvironmentGuard guard;
        inside = _mm_getcsr();
    }
    after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(inside, kDefault);
    EXPECT_EQ(after, hostile);
}

} // namespace
} // namespace kycap::imaging
