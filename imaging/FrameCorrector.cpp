#include "imaging/FrameCorrector.h"

namespace kycap::imaging {

FrameCorrector::FrameCorrector() noexcept {}

void FrameCorrector::correct(std::uint8_t* frame, std::uint8_t* output) const noexcept {
    turnFrame(frame, kRawWidth, kRawHeight);
    warpImage(frame, kRawWidth, kRawHeight, kCorrectedWidth, kCorrectedHeight,
              kCorrectionCoefficients, kCorrectionWOrigin, output);
}

} // namespace kycap::imaging
