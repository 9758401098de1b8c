// The simulator's settings from the environment (see sim/README.md).
#ifndef DPSIM_ENVIRONMENT_H
#define DPSIM_ENVIRONMENT_H

#include <cstdint>
#include <string>

namespace dpsim {

// How closely the simulator behaves like the family's real driver (sim/README.md).
enum class Profile { standard, realistic };

struct Settings {
    std::uint32_t demoPeriodMs = 0;      // DPSIM_AUTO_MS: the automatic demo cycle, 0 for none
    std::uint32_t seed = 1;              // DPSIM_SEED: the generated frames
    Profile profile = Profile::standard; // DPSIM_PROFILE: "standard" or "realistic"
    std::string frameFolder;             // DPSIM_FRAMES: frames replayed from files
};

// Read afresh at every call, so that a reset picks up a changed environment.
Settings settingsFromEnvironment();

} // namespace dpsim

#endif
