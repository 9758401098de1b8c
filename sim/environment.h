// The simulator's settings from the environment (see sim/README.md).
#ifndef DPSIM_ENVIRONMENT_H
#define DPSIM_ENVIRONMENT_H

#include <cstdint>

namespace dpsim {

struct Settings {
    std::uint32_t demoPeriodMs = 0; // DPSIM_AUTO_MS: the automatic demo cycle, 0 for none
    std::uint32_t seed = 1;         // DPSIM_SEED: the generated frames
};

// Read afresh at every call, so that a reset picks up a changed environment.
Settings settingsFromEnvironment();

} // namespace dpsim

#endif
