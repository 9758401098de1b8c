#ifndef KYCAP_FRAMECORRECTOR_H
#define KYCAP_FRAMECORRECTOR_H

#include <cstdint>

#include "imaging/WarpPlan.h"
#include "imaging/correction.h"

namespace kycap::imaging {

// correctImage's work for the constant mapping. Its plan (about 2.1 MB) is built once, at
// construction, and lives inside the object, which holds no heap memory of its own. A plugin
// object makes one (on the heap, with nothrow) at its first initialize, not at module load.
class FrameCorrector {
  public:
    FrameCorrector() noexcept;
    // Turns the raw frame (kRawBytes, writable) in place and writes kCorrectedBytes to output:
    // the bytes of turnFrame and warpImage with the constant mapping.
    void correct(std::uint8_t* frame, std::uint8_t* output) const noexcept;

  private:
    WarpPlan plan_;
};

} // namespace kycap::imaging

#endif
