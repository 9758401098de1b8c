// The checks of the probe programs: tests that run as a process of their own (one per scenario,
// since what they check is what loading and unloading modules does to a process) and answer
// through their exit code, without GoogleTest.
#ifndef KYCAP_TESTS_PROBECHECKS_H
#define KYCAP_TESTS_PROBECHECKS_H

#include <cstdio>
#include <string>

namespace kycap::test::probe {

// Checks that failed so far in this process; the main thread's alone.
inline int failures = 0;

inline void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

} // namespace kycap::test::probe

#endif
