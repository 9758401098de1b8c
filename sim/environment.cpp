#include "sim/environment.h"

#include <cstdlib>

#include "os/os.h"

using kycap::os::environmentVariable;

namespace dpsim {

namespace {
// A decimal number, or the fallback when the variable is unset or not a number.
std::uint32_t numberFrom(const char* name, std::uint32_t fallback) {
    const std::string text = environmentVariable(name);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || value > 0xFFFFFFFFul)
        return fallback;
    return static_cast<std::uint32_t>(value);
}
} // namespace

Settings settingsFromEnvironment() {
    Settings settings;
    settings.demoPeriodMs = numberFrom("DPSIM_AUTO_MS", 0);
    settings.seed = numberFrom("DPSIM_SEED", 1);
    if (environmentVariable("DPSIM_PROFILE") == "realistic")
        settings.profile = Profile::realistic;
    settings.frameFolder = environmentVariable("DPSIM_FRAMES");
    return settings;
}

} // namespace dpsim
