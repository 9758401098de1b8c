/*
 * Drives the plugin from initialize to finalize on the tool's thread. Events reach the queue from
 * the plugin's callbacks, and deliverNext takes them off one at a time for dispatch, which updates
 * the session's state before calling a handler. finish closes the session and drains the queue,
 * passing the leftovers to lateEvent instead of dispatch, so they no longer change the sensor or
 * the capturing flag.
 */
#include "host/common/session.h"

#include <exception>

#include "platform/platform.h"

namespace kycap::tool {

// Neither the plugin nor the handlers are owned. Both must outlive the session, since the
// destructor may still call them through finish.
PluginSession::PluginSession(KyCaptureBase* plugin, SessionEvents& handlers, WakeFunction wake,
                             void* context)
    : plugin_(plugin), handlers_(handlers), queue_(wake, context) {}

PluginSession::~PluginSession() {
    try {
        finish();
    } catch (...) {
        // Already on an error path; that error is the one to report.
    }
}

CaptureResult PluginSession::initialize() {
    // Installed before the plugin starts, so that events raised during initialize already have a
    // queue to go to.
    installEventQueue(&queue_);
    const CaptureResult result = plugin_->initialize(onPluginStatus);
    if (result != Ok) {
        installEventQueue(nullptr);
        return result;
    }
    initialised_ = true;
    return result;
}

bool PluginSession::deliverNext(std::uint32_t timeoutMs) {
    PluginEvent event;
    if (!queue_.pop(event, timeoutMs))
        return false;
    // The event has left the queue by now; if its handler throws, it is not delivered again.
    dispatch(event);
    return true;
}

void PluginSession::dispatch(const PluginEvent& event) {
    switch (event.kind) {
    case PluginEvent::Kind::Status:
        if (event.code == SensorPlugged) {
            // Stored before the handler runs, because plugged may call startCapture, which passes
            // this name to the plugin.
            sensor_ = event.sensor;
            handlers_.plugged(event);
        } else if (event.code == SensorUnplugged) {
            capturing_ = false;
            handlers_.unplugged(event);
        } else {
            handlers_.status(event);
        }
        break;
    case PluginEvent::Kind::Finger:
        handlers_.finger(event);
        break;
    case PluginEvent::Kind::Image:
        handlers_.image(event);
        break;
    }
}

CaptureResult PluginSession::startCapture() {
    if (!initialised_)
        return NotInitialized;
    const CaptureResult result =
        plugin_->startCapture(sensor_.c_str(), onPluginFinger, onPluginImage, 0);
    if (result == Ok)
        capturing_ = true;
    return result;
}

void PluginSession::stopCapture() {
    if (!capturing_)
        return;
    // Cleared before the calls below, so that a handler that throws or calls stopCapture again
    // does not cause a second stop.
    capturing_ = false;
    const CaptureResult result = plugin_->stopCapture(sensor_.c_str());
    handlers_.captureStopped(platform::tickCount(), result);
}

// The plugin is finalised whatever a handler does: a handler's exception is passed on only
// once finalize has returned, so that the worker never goes on delivering into a queue that is
// gone. The session counts as open until then.
CaptureResult PluginSession::finish() {
    if (!initialised_)
        return Ok;
    std::exception_ptr handlerFailure;
    try {
        stopCapture();
    } catch (...) {
        handlerFailure = std::current_exception();
    }
    const CaptureResult finalized = plugin_->finalize();
    // Taken before the late events are handed over, so that time spent in their handlers does not
    // count.
    const std::uint32_t finalizedAt = platform::tickCount();
    // Cleared before the handlers run: if one throws, the destructor's call to finish returns at
    // once and does not finalise twice.
    initialised_ = false;
    installEventQueue(nullptr);
    try {
        PluginEvent event;
        while (queue_.pop(event, 0))
            handlers_.lateEvent(event);
        handlers_.finalized(finalizedAt, finalized);
    } catch (...) {
        if (!handlerFailure)
            handlerFailure = std::current_exception();
    }
    if (handlerFailure)
        std::rethrow_exception(handlerFailure);
    return finalized;
}

} // namespace kycap::tool
