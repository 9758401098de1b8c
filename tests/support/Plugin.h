// Plugin: a plugin object as a host holds one, with the recording host's callbacks; created
// fresh, finalised (if still initialised) and destroyed at the end of the scope.
#ifndef KYCAP_TESTS_PLUGIN_H
#define KYCAP_TESTS_PLUGIN_H

#include "capture/KyCaptureDP.h"
#include "tests/support/RecordingHost.h"

namespace kycap::test {

class Plugin {
  public:
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    KyCaptureDP* operator->() const { return plugin_; }
    KyCaptureDP& object() const { return *plugin_; }
    KyCaptureBase* view() const { return plugin_->interfaceView(); }
    // Forget the object without destroying it (it was destroyed elsewhere, e.g. from a
    // callback).
    KyCaptureDP* release();

    CaptureResult initialize() { return plugin_->initialize(&RecordingHost::status); }
    CaptureResult startCapture(bool withImages = true) {
        return plugin_->startCapture("DPFP", &RecordingHost::finger,
                                     withImages ? &RecordingHost::image : nullptr, 0);
    }
    CaptureResult stopCapture() { return plugin_->stopCapture("DPFP"); }
    CaptureResult finalize() { return plugin_->finalize(); }

  private:
    KyCaptureDP* plugin_;
};

} // namespace kycap::test

#endif
