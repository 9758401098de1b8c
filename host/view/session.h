// kycap-view's run of the plugin, from initialize to finalize, driven from the window's
// thread. The plugin's callbacks run on its worker thread: they copy what they got into the
// event queue (host/kycap_events), call the wake function so that the window's thread knows,
// and return. The window's thread then calls pump(), which applies the queued events to the
// model and makes every call into the plugin. Nothing here knows about windows.
#ifndef KYCAP_TOOL_VIEW_SESSION_H
#define KYCAP_TOOL_VIEW_SESSION_H

#include <string>

#include "host/common/events.h"
#include "host/common/reader.h"
#include "host/view/cli.h"
#include "host/view/model.h"
#include "include/KyCaptureBase.h"

namespace kycap::tool {

// Called on the plugin's worker thread after each event is queued. It must return at once
// (post a message, signal an event) and must not call into the plugin.
using WakeFunction = void (*)(void* context);

class ViewSession {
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
    void handle(const PluginEvent& event);
    void onImage(const PluginEvent& event);
    void beginCapture();
    std::string readerLibrarySentence() const;

    const ViewOptions options_;
    const std::string toolFolder_;
    ViewModel model_;
    EventQueue queue_;
    ReaderSetup reader_;
    KyCaptureBase* plugin_ = nullptr;
    std::string sensor_;
    bool initialised_ = false;
    bool capturing_ = false;
    bool wantCapture_ = true;
    bool frameLimitReached_ = false;
};

} // namespace kycap::tool

#endif
