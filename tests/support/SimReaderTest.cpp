/*
 * Takes the idle baseline after the reset; TearDown() also runs after a skip, when sim_ is null.
 */
#include "tests/support/SimReaderTest.h"

namespace kycap::test {

void SimReaderTest::SetUp() {
    KYCAP_SKIP_WITHOUT_SIM();
    sim_ = SimReader::get();
    ASSERT_NE(sim_, nullptr) << SimReader::error();
    sim_->reset();
    sim_->noteIdle();
}

void SimReaderTest::TearDown() {
    if (sim_)
        sim_->reset();
}

} // namespace kycap::test
