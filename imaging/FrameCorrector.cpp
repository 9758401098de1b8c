#include "imaging/FrameCorrector.h"

namespace kycap::imaging {

FrameCorrector::FrameCorrector() noexcept {
    // The constant sizes are within the plan's capacity, so the build cannot refuse.
    plan_.build(kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight, kCorrectionCoefficients,
                kCorrectionWOrigin);
}

void FrameCorrector::correct(std::uint8_t* frame, std::uint8_t* output) const noexcept {
    turnFrame(frame, kRawWidth, kRawHeight);
    plan_.run(frame, output);
}

} // namespace kycap::imaging
