// The process environment on Windows: the process block that SetEnvironmentVariable changes,
// through the wide-character functions, as UTF-8.
#include <windows.h>

#include <cstdlib>

#include "os/os.h"
#include "os/win32/text.h"

namespace kycap::os {

using win32::wide;

std::string environmentVariable(const char* name) {
    const std::wstring variable = wide(name);
    return win32::filledText(
        [&](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(variable.c_str(), b, n); });
}

bool setEnvironmentIfUnset(const char* name, const char* value) {
    const std::wstring variable = wide(name);
    if (GetEnvironmentVariableW(variable.c_str(), nullptr, 0) != 0)
        return false;
    // Both the C runtime's copy (getenv) and the process block (GetEnvironmentVariable), so a
    // library sees it whichever way it asks.
    const std::wstring assignment = variable + L"=" + wide(value);
    return _wputenv(assignment.c_str()) == 0 &&
           SetEnvironmentVariableW(variable.c_str(), wide(value).c_str()) != 0;
}

} // namespace kycap::os
