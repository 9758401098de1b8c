// The process environment off Windows: getenv reads the environment itself.
#include "sim/process_environment.h"

#include <cstdlib>

namespace dpsim {

bool environmentVariable(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    value = text ? text : "";
    return !value.empty();
}

} // namespace dpsim
