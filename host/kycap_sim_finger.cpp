/*
 * Puts a finger on the simulated reader and lifts it, through two functions looked up by name in
 * the reader's library when the object is built. If either is absent, construction fails with a
 * message naming the library. place fills a single buffer of one raw frame, reused from call to
 * call, and passes it on.
 */
#include "host/kycap_sim_finger.h"

#include "host/kycap_error.h"
#include "imaging/correction.h"

namespace kycap::tool {

namespace {
// Fn has to match the export's real signature: a symbol carries no type, so a mismatch would not
// be noticed here.
template <typename Fn>
Fn control(platform::Module simulator, const char* name, const std::string& path) {
    const platform::Symbol symbol = platform::findSymbol(simulator, name);
    if (!symbol)
        fail(path + " is not the simulated reader kycap knows: it has no " + name);
    return platform::symbolAs<Fn>(symbol);
}
} // namespace

SimulatedFinger::SimulatedFinger(platform::Module simulator, const std::string& path)
    : placeFinger_(control<dpsim_placeFinger_t>(simulator, "dpsim_placeFinger", path)),
      liftFinger_(control<dpsim_liftFinger_t>(simulator, "dpsim_liftFinger", path)),
      frame_(static_cast<std::size_t>(imaging::kRawBytes)) {}

int SimulatedFinger::width() const {
    return imaging::kRawWidth;
}
int SimulatedFinger::height() const {
    return imaging::kRawHeight;
}

void SimulatedFinger::place(int index) {
    // TODO(generator): frames from the simulator's fingerprint generator.
    for (std::size_t i = 0; i < frame_.size(); ++i)
        frame_[i] =
            static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(index) * 31) & 0xFF);
    platform::callForeign(placeFinger_, frame_.data());
}

void SimulatedFinger::lift() {
    platform::callForeign(liftFinger_);
}

} // namespace kycap::tool
