// The committed memory of this process, for probes that look for memory left behind.
#ifndef KYCAP_TESTS_PROCESSMEMORY_H
#define KYCAP_TESTS_PROCESSMEMORY_H

#include <cstdint>

namespace kycap::test {

// Bytes of memory the process has committed (Windows: the page-file usage, which Wine keeps;
// it answers 0 for the private usage); -1 where the probes do not
// measure it (Linux, where the plugin keeps what an unloaded module's object holds).
std::int64_t committedMemoryBytes();

} // namespace kycap::test

#endif
