// The simulator's control functions (sim/dpsim.h) as a program binds them from a loaded
// module: one member per entry of DPSIM_CONTROL_FUNCTIONS, named as there (reset, setPlugged,
// ...), so that a new control function is callable in every test once its entry exists.
#ifndef KYCAP_TESTS_SIMCONTROLS_H
#define KYCAP_TESTS_SIMCONTROLS_H

#include <string>

#include "platform/platform.h"
#include "sim/dpsim.h"

namespace kycap::test {

struct SimControls {
#define KYCAP_SIM_CONTROL_MEMBER(result, name, parameters) dpsim_##name##_t name = nullptr;
    DPSIM_CONTROL_FUNCTIONS(KYCAP_SIM_CONTROL_MEMBER)
#undef KYCAP_SIM_CONTROL_MEMBER
};

// Binds every control function of `module` by its exported name; answers the names of those
// it lacks, comma-separated, or "" when it has them all.
std::string bindSimControls(platform::Module module, SimControls& controls);

} // namespace kycap::test

#endif
