// One run of the plugin, from initialize to finalize, as both tools drive it: the plugin's
// callbacks copy what they get into a queue on the plugin's worker thread; the tool's thread
// takes the events from there, keeps track of the plugged reader and whether it captures,
// and hands each event to the tool's handlers. Every call into the plugin is made on the
// tool's thread.
#ifndef KYCAP_TOOL_SESSION_H
#define KYCAP_TOOL_SESSION_H

#include <cstdint>
#include <string>

#include "host/common/events.h"
#include "include/KyCaptureBase.h"

namespace kycap::tool {

// What a tool does with the session's events, on the tool's thread. A handler may call the
// session back (startCapture on plugged, stopCapture on an image) and may throw; the session
// is left in a state that finish() ends cleanly.
class SessionEvents {
  public:
    virtual ~SessionEvents() = default;
    // The session has taken note of the sensor; capture starts only when the handler asks.
    virtual void plugged(const PluginEvent& event) = 0;
    // The plugin has stopped delivering; a new startCapture follows the next plug.
    virtual void unplugged(const PluginEvent& event) = 0;
    virtual void status(const PluginEvent& event) = 0; // any other status code
    virtual void finger(const PluginEvent& event) = 0;
    virtual void image(const PluginEvent& event) = 0;
    // stopCapture's answer, at tick, whoever asked for it.
    virtual void captureStopped(std::uint32_t tick, CaptureResult result) = 0;
    // What the plugin reported while capture was being stopped and the plugin finalised: it
    // came before finalize returned and is handed over before finalized.
    virtual void lateEvent(const PluginEvent& event) = 0;
    virtual void finalized(std::uint32_t tick, CaptureResult result) = 0;
};

class PluginSession {
  public:
    // wake, when given, is called on the plugin's worker thread after each event is queued.
    PluginSession(KyCaptureBase* plugin, SessionEvents& handlers, WakeFunction wake = nullptr,
                  void* context = nullptr);
    ~PluginSession(); // finishes a session that an error left initialised
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Installs the callbacks' queue and initialises the plugin; on anything but Ok the queue
    // is removed again and the session stays closed.
    CaptureResult initialize();

    // Waits up to timeoutMs for the next event and hands it to the handlers. Answers whether
    // there was one.
    bool deliverNext(std::uint32_t timeoutMs);

    // Starts capture on the plugged sensor; Ok marks the session capturing.
    CaptureResult startCapture();
    // Stops capture if it runs, and reports stopCapture's answer to the handlers.
    void stopCapture();

    // Stops capture, finalises the plugin and hands over what was still queued; once. Answers
    // finalize's answer (Ok when the session was not open). finalize is called whatever the
    // handlers throw; the first exception of a handler is rethrown after it.
    CaptureResult finish();

    bool initialised() const { return initialised_; }
    bool capturing() const { return capturing_; }
    const std::string& sensor() const { return sensor_; }
    // Events the callbacks could not queue (memory short).
    int dropped() const { return queue_.dropped(); }

  private:
    void dispatch(const PluginEvent& event);

    KyCaptureBase* plugin_;
    SessionEvents& handlers_;
    EventQueue queue_;
    std::string sensor_;
    bool initialised_ = false;
    bool capturing_ = false;
};

} // namespace kycap::tool

#endif
