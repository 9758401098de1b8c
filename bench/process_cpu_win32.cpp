/*
 * Sums the process's kernel and user time from GetProcessTimes, or gives 0.0 when that call fails.
 */
#include "process_cpu.h"

#include <windows.h>

namespace kycap::bench {

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto seconds = [](const FILETIME& t) {
        // Widened first, as a 32-bit value cannot shift by 32; high 1, low 0 gives 4294967296
        // ticks, about 429.5 s.
        const unsigned long long ticks =
            (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return static_cast<double>(ticks) * 1e-7; // 100 ns units
    };
    return seconds(kernel) + seconds(user);
}

} // namespace kycap::bench
