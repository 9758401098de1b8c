/*
 * Orders setup and teardown so that the recorder is ready before the plugin exists and outlives
 * it.
 */
#include "tests/support/PluginTest.h"

namespace kycap::test {

void PluginTest::SetUp() {
    SimReaderTest::SetUp();
    // The base setup may skip or fail; plugin then stays null, which TearDown accepts.
    if (IsSkipped() || HasFatalFailure())
        return;
    host.reset();
    plugin = std::make_unique<Plugin>();
}

void PluginTest::TearDown() {
    host.clearHooks();
    plugin.reset();
    host.reset();
    SimReaderTest::TearDown();
}

} // namespace kycap::test
