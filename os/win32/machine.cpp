// The system, and the process's CPU time and working set, on Windows.
#include "os/machine.h"

#include "platform/platform.h"

#include <windows.h>

#include <psapi.h>

namespace kycap::os {

// Adds kernel and user time over all threads of the process, so the sum can grow faster than the
// clock. A failed query gives 0.0.
double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto seconds = [](const FILETIME& t) {
        // The two halves must be joined before scaling: high 1 and low 0 are 4294967296 ticks,
        // about 429.5 seconds.
        const unsigned long long ticks =
            (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return static_cast<double>(ticks) * 1e-7; // 100 ns units
    };
    return seconds(kernel) + seconds(user);
}

double residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    // The call reads cb to learn which layout it is to fill.
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0.0;
    return static_cast<double>(counters.WorkingSetSize);
}

std::string systemDescription() {
    // GetVersionEx answers what the manifest allows; ntdll's RtlGetVersion tells the truth.
    using RtlGetVersion_t = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const auto rtlGetVersion = platform::symbolAs<RtlGetVersion_t>(
        platform::findSymbol(GetModuleHandleA("ntdll.dll"), "RtlGetVersion"));
    std::string text = "Windows";
    // Status 0 is success; without the function or on failure the text stays at plain "Windows".
    if (rtlGetVersion && rtlGetVersion(&info) == 0)
        text += " " + std::to_string(info.dwMajorVersion) + "." +
                std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
    SYSTEM_INFO system{};
    // Unlike GetSystemInfo, this tells a 32-bit process on 64-bit Windows the real processor.
    GetNativeSystemInfo(&system);
    text += system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? " (x64, 32-bit process)"
                                                                          : " (x86)";
    // Wine's ntdll exports this name and Windows' own does not, so finding it is enough; it is not
    // called.
    if (platform::findSymbol(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        text += ", under Wine";
    return text;
}

} // namespace kycap::os
