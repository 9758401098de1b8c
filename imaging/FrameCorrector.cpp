#include "imaging/FrameCorrector.h"

namespace kycap::imaging {

FrameCorrector::FrameCorrector() noexcept {
    // The constant sizes are within the plan's capacity, so the build cannot refuse.
    plan_.build(kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight, kCorrectionCoefficients,
                kCorrectionWOrigin);
}

void FrameCorrector::correct(std::uint8_t* frame, std::uint8_t* output) noexcept {
    const auto start = std::chrono::steady_clock::now();
    const bool planCold = start - lastStart_ > kIdleSpell;
    lastStart_ = start;
    turnFrame(frame, kRawWidth, kRawHeight);
    plan_.run(frame, output, planCold);
}

} // namespace kycap::imaging
