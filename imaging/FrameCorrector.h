#ifndef KYCAP_FRAMECORRECTOR_H
#define KYCAP_FRAMECORRECTOR_H

#include <cstdint>

#include "imaging/correction.h"

namespace kycap::imaging {

// correctImage's work for the constant mapping. Holds no heap memory of its own; a plugin
// object keeps one by value.
class FrameCorrector {
public:
    FrameCorrector() noexcept;
    // Turns the raw frame (kRawBytes, writable) in place and writes kCorrectedBytes to output.
    void correct(std::uint8_t* frame, std::uint8_t* output) const noexcept;
};

} // namespace kycap::imaging

#endif
