/*
 * Drives the simulated reader's finger by hand. The constructor looks up the control functions and
 * turns the automatic cycle off; place() then renders a generated frame into frame_ and hands that
 * same buffer to the simulator, so the caller can still read what was placed until the next
 * place() overwrites it.
 */
#include "host/kycap/sim_finger.h"

#include <cstdlib>

#include "host/common/error.h"
#include "imaging/correction.h"
#include "os/os.h"
#include "sim/generator/frame_source.h"

namespace kycap::tool {

namespace {
template <typename Fn>
Fn control(platform::Module simulator, const char* name, const std::string& path) {
    const platform::Symbol symbol = platform::findSymbol(simulator, name);
    // Throwing here means a missing function ends construction before any finger is placed.
    if (!symbol)
        fail(path + " is not the simulated reader kycap knows: it has no " + name);
    return platform::symbolAs<Fn>(symbol);
}
} // namespace

SimulatedFinger::SimulatedFinger(platform::Module simulator, const std::string& path)
    : placeFinger_(control<dpsim_placeFinger_t>(simulator, "dpsim_placeFinger", path)),
      liftFinger_(control<dpsim_liftFinger_t>(simulator, "dpsim_liftFinger", path)),
      frames_(std::make_unique<dpsim::FrameSource>()),
      frame_(static_cast<std::size_t>(imaging::kRawBytes)) {
    // Two fingers at once would break the pairing of raw frames and images.
    platform::callForeign(control<dpsim_setAutoCycle_t>(simulator, "dpsim_setAutoCycle", path), 0u);
    // The simulator's own seed variable, so that kycap's frames and the simulator's are alike.
    const std::string seed = os::environmentVariable("DPSIM_SEED");
    // Unset or empty keeps the default seed of 1; text that doesn't start with a number parses as
    // 0, which replaces it.
    if (!seed.empty())
        seed_ = static_cast<std::uint32_t>(std::strtoul(seed.c_str(), nullptr, 10));
}

SimulatedFinger::~SimulatedFinger() = default;

int SimulatedFinger::width() const {
    return imaging::kRawWidth;
}
int SimulatedFinger::height() const {
    return imaging::kRawHeight;
}

// Placements count from 1 but frames from 0, so index 1 renders frame 0; an index of 0 would wrap
// to a huge frame number.
void SimulatedFinger::place(int index) {
    frames_->render(seed_, static_cast<std::uint64_t>(index - 1), frame_.data());
    platform::callForeign(placeFinger_, frame_.data());
}

void SimulatedFinger::lift() {
    platform::callForeign(liftFinger_);
}

} // namespace kycap::tool
