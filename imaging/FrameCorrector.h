#ifndef KYCAP_FRAMECORRECTOR_H
#define KYCAP_FRAMECORRECTOR_H

#include <chrono>
#include <cstdint>

#include "imaging/WarpPlan.h"
#include "imaging/correction.h"

namespace kycap::imaging {

// correctImage's work for the constant mapping. Its plan (about 3.3 MB) is built once, at
// construction, and lives inside the object, which holds no heap memory of its own. A plugin
// object makes one (on the heap, with nothrow) at its first initialize, not at module load.
class FrameCorrector {
  public:
    FrameCorrector() noexcept;
    // Turns the raw frame (kRawBytes, writable) in place and writes kCorrectedBytes to output:
    // the bytes of turnFrame and warpImage with the constant mapping.
    // One thread at a time.
    void correct(std::uint8_t* frame, std::uint8_t* output) noexcept;

    // A frame that starts this long after the previous one finds the plan out of the caches, as
    // far as the kernel's choice goes: other work has run meanwhile (a reader's cadence is about
    // ten frames a second, and the host works on each image).
    static constexpr std::chrono::milliseconds kIdleSpell{10};

  private:
    WarpPlan plan_;
    // When the previous correction started; the epoch before the first.
    std::chrono::steady_clock::time_point lastStart_{};
};

} // namespace kycap::imaging

#endif
