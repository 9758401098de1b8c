#include "host/view/session.h"

#include <atomic>

#include "host/common/codes.h"
#include "host/common/error.h"
#include "host/common/host.h"
#include "platform/platform.h"

namespace kycap::tool {

namespace {

struct WakeTarget {
    WakeFunction wake = nullptr;
    void* context = nullptr;
};

// Written by the window's thread before initialize and after finalize, read by the plugin's
// worker thread in the callbacks; initialize starts that thread and finalize joins it, which
// orders the writes and the reads.
WakeTarget wakeTarget;
std::atomic<bool> wakeInstalled{false};

void wakeWindow() {
    if (wakeInstalled.load(std::memory_order_acquire) && wakeTarget.wake)
        wakeTarget.wake(wakeTarget.context);
}

void KYCAP_CALLBACK onViewStatus(const char* sensor, CaptureEvent event) {
    onPluginStatus(sensor, event);
    wakeWindow();
}

void KYCAP_CALLBACK onViewFinger(const char* sensor, CaptureEvent event) {
    onPluginFinger(sensor, event);
    wakeWindow();
}

void KYCAP_CALLBACK onViewImage(const char* sensor, int32_t width, int32_t height,
                                const uint8_t* pixels, int32_t xDpi, int32_t yDpi) {
    onPluginImage(sensor, width, height, pixels, xDpi, yDpi);
    wakeWindow();
}

std::string shape(const PluginEvent& e) {
    return std::to_string(e.width) + " x " + std::to_string(e.height) + ", " +
           (e.xDpi == e.yDpi ? std::to_string(e.xDpi)
                             : std::to_string(e.xDpi) + " x " + std::to_string(e.yDpi)) +
           " dpi";
}

} // namespace

ViewSession::ViewSession(const ViewOptions& options, std::string toolFolder)
    : options_(options), toolFolder_(std::move(toolFolder)), model_(platform::tickCount()) {}

ViewSession::~ViewSession() {
    close();
}

void ViewSession::open(WakeFunction wake, void* context) {
    try {
        reader_ = prepareReader(options_.reader, toolFolder_, true);
        plugin_ = loadPlugin(toolFolder_).plugin;
    } catch (const ToolError& error) {
        model_.setMessage(std::string("kycap-view cannot start: ") + error.what() + ".");
        return;
    }
    wakeTarget = WakeTarget{wake, context};
    wakeInstalled.store(true, std::memory_order_release);
    installEventQueue(&queue_);
    const std::uint32_t tick = platform::tickCount();
    const CaptureResult result = plugin_->initialize(onViewStatus);
    if (result != Ok) {
        installEventQueue(nullptr);
        wakeInstalled.store(false);
        model_.note(tick, "initialize", resultName(result));
        model_.setMessage(result == LibraryLoadFailed ? readerLibrarySentence()
                                                      : "The plugin did not start: initialize "
                                                        "answered " +
                                                            resultName(result) + ".");
        return;
    }
    initialised_ = true;
    model_.note(tick, "initialize", "Ok, looking for a reader");
    model_.setReader(ReaderState::Looking, tick);
}

std::string ViewSession::readerLibrarySentence() const {
    if (reader_.choice == ReaderChoice::Simulated)
        return "The plugin could not load the simulated reader " + reader_.simulatorPath + ".";
    const ReaderProbe probe = probeReaderLibrary();
    return "The plugin could not load the reader library " + reader_.libraryName + " (" +
           (probe.loads ? "it loads from " + probe.detail + ", but not for the plugin"
                        : probe.detail) +
           "). Install the reader maker's 32-bit runtime, plug in the reader and start "
           "kycap-view again; or start kycap-view --reader sim to see the simulated reader.";
}

bool ViewSession::pump() {
    bool any = false;
    PluginEvent event;
    while (queue_.pop(event, 0)) {
        handle(event);
        any = true;
    }
    return any;
}

void ViewSession::handle(const PluginEvent& event) {
    switch (event.kind) {
    case PluginEvent::Kind::Status:
        if (event.code == SensorPlugged) {
            model_.note(event.tick, "plugged", event.sensor);
            model_.setReader(ReaderState::Connected, event.tick);
            sensor_ = event.sensor;
            if (wantCapture_)
                beginCapture();
        } else if (event.code == SensorUnplugged) {
            model_.note(event.tick, "unplugged", event.sensor + ", waiting for the reader");
            // The plugin stops delivering; capture starts again when the reader is back.
            capturing_ = false;
            model_.setReader(ReaderState::Unplugged, event.tick);
            model_.setFinger(false);
        } else {
            model_.note(event.tick, eventName(event.code), event.sensor);
        }
        break;
    case PluginEvent::Kind::Finger:
        model_.note(event.tick, eventName(event.code), event.sensor);
        if (event.code == FingerDown || event.code == FingerUp)
            model_.setFinger(event.code == FingerDown);
        break;
    case PluginEvent::Kind::Image:
        onImage(event);
        break;
    }
}

void ViewSession::onImage(const PluginEvent& event) {
    // One the worker delivered while stopCapture was on its way: listed, not shown, so that
    // the picture on show is the last one of the capture.
    if (!capturing_) {
        model_.note(event.tick, "image", shape(event) + ", after capture stopped");
        return;
    }
    if (event.pixels.empty() || event.width <= 0 || event.height <= 0) {
        model_.note(event.tick, "image", shape(event) + " without pixels");
        return;
    }
    GreyImage image;
    image.width = event.width;
    image.height = event.height;
    image.pixels = event.pixels;
    model_.addImage(event.tick, std::move(image), event.xDpi);
    model_.note(event.tick, "image " + std::to_string(model_.images()), shape(event));
    if (options_.frames > 0 && model_.images() >= options_.frames) {
        stop();
        frameLimitReached_ = true;
    }
}

void ViewSession::beginCapture() {
    const CaptureResult result =
        plugin_->startCapture(sensor_.c_str(), onViewFinger, onViewImage, 0);
    const std::uint32_t tick = platform::tickCount();
    if (result != Ok) {
        model_.note(tick, "startCapture", resultName(result));
        return;
    }
    capturing_ = true;
    model_.note(tick, "startCapture", "Ok, waiting for a finger");
    model_.setReader(ReaderState::Capturing, tick);
}

void ViewSession::start() {
    wantCapture_ = true;
    if (initialised_ && !capturing_ && model_.reader() == ReaderState::Connected)
        beginCapture();
}

void ViewSession::stop() {
    wantCapture_ = false;
    if (!capturing_)
        return;
    capturing_ = false;
    const CaptureResult result = plugin_->stopCapture(sensor_.c_str());
    const std::uint32_t tick = platform::tickCount();
    model_.note(tick, "stopCapture", resultName(result));
    model_.setReader(ReaderState::Connected, tick);
    model_.setFinger(false); // no finger event comes once capture has stopped
}

void ViewSession::toggle() {
    if (wantCapture_)
        stop();
    else
        start();
}

bool ViewSession::takeFrameLimitReached() {
    const bool reached = frameLimitReached_;
    frameLimitReached_ = false;
    return reached;
}

bool ViewSession::close() {
    if (!initialised_)
        return true;
    stop();
    initialised_ = false;
    const CaptureResult finalized = plugin_->finalize();
    const std::uint32_t tick = platform::tickCount();
    installEventQueue(nullptr);
    wakeInstalled.store(false);
    // What the plugin reported while it was being stopped came before finalize returned.
    pump();
    model_.note(tick, "finalize", resultName(finalized));
    model_.setReader(ReaderState::Closed, tick);
    return finalized == Ok && queue_.dropped() == 0;
}

} // namespace kycap::tool
