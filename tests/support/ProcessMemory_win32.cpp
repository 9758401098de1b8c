/*
 * Reads the page-file usage of this process through the Windows process status API.
 */
#include "tests/support/ProcessMemory.h"

#include <windows.h>

#include <psapi.h>

namespace kycap::test {

std::int64_t committedMemoryBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    // The API tells the structure's version by its size; its parameter has the shorter type, hence
    // the cast.
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return -1;
    return static_cast<std::int64_t>(counters.PagefileUsage);
}

} // namespace kycap::test
