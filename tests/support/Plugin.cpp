/*
 * Creates the plugin object, aborting the process without one, and finalises it before destroying
 * it.
 */
#include "tests/support/Plugin.h"

#include <cstdlib>

namespace kycap::test {

Plugin::Plugin() : plugin_(KyCaptureDP::create()) {
    if (!plugin_)
        std::abort();
}

Plugin::~Plugin() {
    // Null after release(): nothing is left to finalise.
    if (!plugin_)
        return;
    plugin_->finalize();
    kyCaptureDestroy(plugin_->interfaceView());
}

KyCaptureDP* Plugin::release() {
    KyCaptureDP* plugin = plugin_;
    plugin_ = nullptr;
    return plugin;
}

} // namespace kycap::test
