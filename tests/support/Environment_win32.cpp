#include <windows.h>

#include "tests/support/Environment.h"

namespace kycap::test {

// The process's own block, which GetEnvironmentVariable reads (the C runtime's copy is not).
void setEnvironment(const char* name, const char* value) {
    SetEnvironmentVariableA(name, value);
}

} // namespace kycap::test
