// SimReaderTest: the fixture of tests that drive the simulated reader library.
#ifndef KYCAP_TESTS_SIMREADERTEST_H
#define KYCAP_TESTS_SIMREADERTEST_H

#include <gtest/gtest.h>

#include "tests/support/SimReader.h"

namespace kycap::test {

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
