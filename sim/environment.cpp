#include "sim/environment.h"

#include <cstdlib>

#include "os/environment.h"

using kycap::os::environmentVariable;

namespace dpsim {

namespace {
// A decimal number, or the fallback when the variable is unset or not a number.
std::uint32_t numberFrom(const char* name, std::uint32_t fallback) {
    std::string text;
    if (!environmentVariable(name, text))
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
    std::string profile;
    if (environmentVariable("DPSIM_PROFILE", profile) && profile == "realistic")
        settings.profile = Profile::realistic;
    environmentVariable("DPSIM_FRAMES", settings.frameFolder);
    return settings;
}

} // namespace dpsim
