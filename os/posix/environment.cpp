// The process environment off Windows: getenv reads the environment itself.
#include "os/environment.h"

#include <cstdlib>

namespace kycap::os {

bool environmentVariable(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    value = text ? text : "";
    return !value.empty();
}

} // namespace kycap::os
