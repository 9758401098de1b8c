// The process environment on Windows, where SetEnvironmentVariableA writes. The narrow form
// gives the same bytes (in the ANSI code page) that the C runtime's getenv would, which is
// what the frame folder's file functions take.
#include "os/environment.h"

#include <windows.h>

namespace kycap::os {

bool environmentVariable(const char* name, std::string& value) {
    value.assign(64, '\0');
    for (;;) {
        // The length without the NUL when the value fits, the size it needs when it does not,
        // and 0 when the variable is unset (or empty).
        const DWORD length =
            GetEnvironmentVariableA(name, &value[0], static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return length != 0;
        }
        value.assign(length, '\0');
    }
}

} // namespace kycap::os
