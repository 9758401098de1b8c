// The process environment on Linux: getenv reads the environment itself.
#include <cstdlib>

#include "os/os.h"

namespace kycap::os {

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool setEnvironmentIfUnset(const char* name, const char* value) {
    if (std::getenv(name))
        return false;
    return setenv(name, value, 0) == 0;
}

} // namespace kycap::os
