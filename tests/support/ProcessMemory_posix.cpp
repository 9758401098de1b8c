/*
 * Answers -1, the header's value for memory not measured.
 */
#include "tests/support/ProcessMemory.h"

namespace kycap::test {

std::int64_t committedMemoryBytes() {
    return -1;
}

} // namespace kycap::test
