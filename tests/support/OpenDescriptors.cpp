#include "tests/support/OpenDescriptors.h"

#include <filesystem>
#include <system_error>

namespace kycap::test {

int openDescriptors() {
    // Only Linux counts open files in /proc; under Wine that folder shows the emulator's own.
    if (!KYCAP_PROC_SELF_FD)
        return -1;
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/self/fd", error);
    if (error)
        return -1;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return -1;
        ++n;
    }
    return n;
}

} // namespace kycap::test
