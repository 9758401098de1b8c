#include "sim/environment.h"

#include <cstdlib>
#include <cstring>

namespace dpsim {

namespace {
// A decimal number, or the fallback when the variable is unset or not a number.
std::uint32_t numberFrom(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > 0xFFFFFFFFul)
        return fallback;
    return static_cast<std::uint32_t>(value);
}
} // namespace

Settings settingsFromEnvironment() {
    Settings settings;
    settings.demoPeriodMs = numberFrom("DPSIM_AUTO_MS", 0);
    settings.seed = numberFrom("DPSIM_SEED", 1);
    const char* profile = std::getenv("DPSIM_PROFILE");
    if (profile && std::strcmp(profile, "realistic") == 0)
        settings.profile = Profile::realistic;
    if (const char* folder = std::getenv("DPSIM_FRAMES"))
        settings.frameFolder = folder;
    return settings;
}

} // namespace dpsim
