// SimReaderTest: the fixture of tests that drive the simulated reader library.
#ifndef KYCAP_TESTS_SIMREADERTEST_H
#define KYCAP_TESTS_SIMREADERTEST_H

#include <gtest/gtest.h>

#include "tests/support/SimReader.h"

namespace kycap::test {

// Skips the current test when this run has no simulator (KYCAP_SIM empty).
#define KYCAP_SKIP_WITHOUT_SIM()                                                                   \
    do {                                                                                           \
        if (!::kycap::test::SimReader::configured())                                               \
            GTEST_SKIP() << "KYCAP_SIM is empty: no simulated reader library in this run";         \
    } while (0)

// A fixture for tests that drive the simulator: skipped without one, failed when it does not
// load, and the simulator reset before and after each test.
class SimReaderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const SimReader& sim() const { return *sim_; }

  private:
    SimReader* sim_ = nullptr;
};

} // namespace kycap::test

#endif
