#include <cstdlib>

#include "tests/support/Environment.h"

namespace kycap::test {

void setEnvironment(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

} // namespace kycap::test
