// The simulated finger kycap places itself for --save-raw: each placement gets a frame from
// the simulator's fingerprint generator, so kycap knows the raw frame behind every image the
// plugin delivers (the plugin itself hands the host corrected images only).
#ifndef KYCAP_TOOL_SIM_FINGER_H
#define KYCAP_TOOL_SIM_FINGER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/dpsim.h"

namespace dpsim {
class FrameSource;
}

namespace kycap::tool {

class SimulatedFinger {
  public:
    // Looks up the simulator's control functions and stops its automatic finger; throws
    // ToolError when the library lacks them.
    SimulatedFinger(platform::Module simulator, const std::string& path);
    ~SimulatedFinger();

    // Puts a finger on the reader with the frame numbered index (1, 2, ...).
    void place(int index);
    void lift();

    // The frame of the last placement: raw sensor bytes, row by row.
    const std::vector<std::uint8_t>& frame() const { return frame_; }
    int width() const;
    int height() const;

  private:
    dpsim_placeFinger_t placeFinger_ = nullptr;
    dpsim_liftFinger_t liftFinger_ = nullptr;
    std::unique_ptr<dpsim::FrameSource> frames_;
    std::uint32_t seed_ = 1;
    std::vector<std::uint8_t> frame_;
};

} // namespace kycap::tool

#endif
