// kycap-view's handlers over one plugin session (host/common/session.h), driven from the
// window's thread. The plugin's callbacks queue what they got and call the wake function so
// that the window's thread knows; the window's thread then calls pump(), which applies the
// queued events to the model and makes every call into the plugin. Nothing here knows about
// windows.
#ifndef KYCAP_TOOL_VIEW_SESSION_H
#define KYCAP_TOOL_VIEW_SESSION_H

#include <memory>
#include <string>

#include "host/common/reader.h"
#include "host/common/session.h"
#include "host/view/cli.h"
#include "host/view/model.h"
#include "include/KyCaptureBase.h"

namespace kycap::tool {

class ViewSession : private SessionEvents {
  public:
    ViewSession(const ViewOptions& options, std::string toolFolder);
    ~ViewSession(); // closes the session if close() has not
    ViewSession(const ViewSession&) = delete;
    ViewSession& operator=(const ViewSession&) = delete;

    // Loads the reader and the plugin and initialises it. Capture starts as soon as a reader
    // is plugged. Whatever fails becomes the model's message; nothing is thrown.
    void open(WakeFunction wake, void* context);

    // Applies the events queued since the last call. Answers whether there were any.
    bool pump();

    void start();  // capture now, or as soon as a reader is plugged
    void stop();   // stop capture, and do not start it again by itself
    void toggle(); // Space
    bool wantsCapture() const { return wantCapture_; }
    // Answers true once, after --frames images stopped capture.
    bool takeFrameLimitReached();

    // Stops capture and finalises the plugin, once. Answers false when finalize failed.
    bool close();

    const ViewModel& model() const { return model_; }
    ViewModel& model() { return model_; }

  private:
    void plugged(const PluginEvent& event) override;
    void unplugged(const PluginEvent& event) override;
    void status(const PluginEvent& event) override;
    void finger(const PluginEvent& event) override;
    void image(const PluginEvent& event) override;
    void captureStopped(std::uint32_t tick, CaptureResult result) override;
    void lateEvent(const PluginEvent& event) override;
    void finalized(std::uint32_t tick, CaptureResult result) override;
    void beginCapture();
    std::string readerLibrarySentence() const;

    const ViewOptions options_;
    const std::string toolFolder_;
    ViewModel model_;
    ReaderSetup reader_;
    std::unique_ptr<PluginSession> session_; // made once the plugin is loaded
    bool wantCapture_ = true;
    bool frameLimitReached_ = false;
};

} // namespace kycap::tool

#endif
