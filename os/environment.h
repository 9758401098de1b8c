// One variable of the process environment, as the simulator's settings are read from it. On
// Windows this is the environment that SetEnvironmentVariable changes, not the C runtime's
// copy of it (which getenv reads, taken once at start-up): a host that sets a variable before
// it loads the simulator must see it take effect.
#ifndef DPSIM_PROCESS_ENVIRONMENT_H
#define DPSIM_PROCESS_ENVIRONMENT_H

#include <string>

namespace kycap::os {

// The variable's value in value when it is set and not empty; otherwise false, value cleared.
bool environmentVariable(const char* name, std::string& value);

} // namespace kycap::os

#endif
