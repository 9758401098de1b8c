// PluginTest: the fixture of every test that drives a plugin object with the simulated
// reader: a reset simulator (see SimReaderTest), a reset recording host and a fresh plugin.
#ifndef KYCAP_TESTS_PLUGINTEST_H
#define KYCAP_TESTS_PLUGINTEST_H

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/Plugin.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimReaderTest.h"

namespace kycap::test {

// At the end the hooks go first (they may hold references into the finished test body), then
// the plugin, finalised, then what the host recorded. A test that destroyed the object itself
// calls plugin->release().
class PluginTest : public SimReaderTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    KyCaptureBase& view() const { return *plugin->view(); }

    RecordingHost& host = RecordingHost::instance();
    std::unique_ptr<Plugin> plugin;
};

} // namespace kycap::test

#endif
