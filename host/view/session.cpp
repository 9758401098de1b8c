/*
 * Runs one plugin session and turns its events into reader states, timeline lines and messages in
 * the model. open() loads and initialises the plugin, and pump() then drains the queue into the
 * private handlers. wantCapture_ holds the user's wish apart from what the reader is doing:
 * plugged() and start() begin capture when wish and reader are both there, while stop() and
 * close() withdraw it. Until the plugin is loaded session_ is null, so the public methods test it
 * first.
 */
#include "host/view/session.h"

#include "host/common/codes.h"
#include "host/common/error.h"
#include "host/common/host.h"
#include "platform/platform.h"

namespace kycap::tool {

ViewSession::ViewSession(const ViewOptions& options, std::string toolFolder)
    : options_(options), toolFolder_(std::move(toolFolder)), model_(platform::tickCount()) {}

ViewSession::~ViewSession() {
    close();
}

void ViewSession::open(WakeFunction wake, void* context) {
    KyCaptureBase* plugin = nullptr;
    try {
        // The reader is prepared before the plugin is loaded. An error from either step ends here
        // with session_ still null, which makes pump() and close() do nothing.
        reader_ = prepareReader(options_.reader, toolFolder_, true);
        plugin = loadPlugin(toolFolder_).plugin;
    } catch (const ToolError& error) {
        model_.setMessage(std::string("kycap-view cannot start: ") + error.what() + ".");
        return;
    }
    session_ =
        std::make_unique<PluginSession>(plugin, static_cast<SessionEvents&>(*this), wake, context);
    // Taken before the call, so the timeline shows when initialize began; beginCapture() takes its
    // tick after the call.
    const std::uint32_t tick = platform::tickCount();
    const CaptureResult result = session_->initialize();
    if (result != Ok) {
        model_.note(tick, "initialize", resultName(result));
        model_.setMessage(result == LibraryLoadFailed ? readerLibrarySentence()
                                                      : "The plugin did not start: initialize "
                                                        "answered " +
                                                            resultName(result) + ".");
        return;
    }
    model_.note(tick, "initialize", "Ok, looking for a reader");
    model_.setReader(ReaderState::Looking, tick);
}

std::string ViewSession::readerLibrarySentence() const {
    if (reader_.choice == ReaderChoice::Simulated)
        return "The plugin could not load the simulated reader " + reader_.simulatorPath + ".";
    // Probing the library from this process tells apart one that does not load at all and one that
    // loads here but not for the plugin.
    const ReaderProbe probe = probeReaderLibrary();
    return "The plugin could not load the reader library " + reader_.libraryName + " (" +
           (probe.loads ? "it loads from " + probe.detail + ", but not for the plugin"
                        : probe.detail) +
           "). Install the reader maker's 32-bit runtime, plug in the reader and start "
           "kycap-view again; or start kycap-view --reader sim to see the simulated reader.";
}

bool ViewSession::pump() {
    bool any = false;
    while (session_ && session_->deliverNext(0))
        any = true;
    return any;
}

void ViewSession::plugged(const PluginEvent& event) {
    model_.note(event.tick, "plugged", event.sensor);
    model_.setReader(ReaderState::Connected, event.tick);
    // The wish is true from the start, so the first reader plugged begins capture without a click,
    // and so does one plugged in again.
    if (wantCapture_)
        beginCapture();
}

void ViewSession::unplugged(const PluginEvent& event) {
    model_.note(event.tick, "unplugged", event.sensor + ", waiting for the reader");
    // Capture starts again when the reader is back.
    model_.setReader(ReaderState::Unplugged, event.tick);
    model_.setFinger(false);
}

void ViewSession::status(const PluginEvent& event) {
    model_.note(event.tick, eventName(event.code), event.sensor);
}

void ViewSession::finger(const PluginEvent& event) {
    model_.note(event.tick, eventName(event.code), event.sensor);
    // Other finger codes are listed but leave the finger state as it was.
    if (event.code == FingerDown || event.code == FingerUp)
        model_.setFinger(event.code == FingerDown);
}

void ViewSession::image(const PluginEvent& event) {
    // One the worker delivered while stopCapture was on its way: listed, not shown, so that
    // the picture on show is the last one of the capture.
    if (!session_->capturing()) {
        model_.note(event.tick, "image", imageShape(event) + ", after capture stopped");
        return;
    }
    // Turned away before addImage(), so it neither replaces the picture nor counts towards the
    // frame limit.
    if (event.pixels.empty() || event.width <= 0 || event.height <= 0) {
        model_.note(event.tick, "image", imageShape(event) + " without pixels");
        return;
    }
    GreyImage image;
    image.width = event.width;
    image.height = event.height;
    image.pixels = event.pixels;
    model_.addImage(event.tick, std::move(image), event.xDpi);
    model_.note(event.tick, "image " + std::to_string(model_.images()), imageShape(event));
    // With frames = 3 the third image stops capture; 0 means no limit. stop() also withdraws the
    // wish, so plugging the reader in again does not start another run.
    if (options_.frames > 0 && model_.images() >= options_.frames) {
        stop();
        frameLimitReached_ = true;
    }
}

void ViewSession::captureStopped(std::uint32_t tick, CaptureResult result) {
    model_.note(tick, "stopCapture", resultName(result));
    // Back to Connected, the state start() asks for before it captures again.
    model_.setReader(ReaderState::Connected, tick);
}

// What came while the plugin was being stopped is shown as any other event (an image as one
// after capture stopped).
void ViewSession::lateEvent(const PluginEvent& event) {
    switch (event.kind) {
    case PluginEvent::Kind::Status:
        if (event.code == SensorPlugged)
            plugged(event);
        else if (event.code == SensorUnplugged)
            unplugged(event);
        else
            status(event);
        break;
    case PluginEvent::Kind::Finger:
        finger(event);
        break;
    case PluginEvent::Kind::Image:
        image(event);
        break;
    }
}

void ViewSession::finalized(std::uint32_t tick, CaptureResult result) {
    model_.note(tick, "finalize", resultName(result));
    model_.setReader(ReaderState::Closed, tick);
}

void ViewSession::beginCapture() {
    const CaptureResult result = session_->startCapture();
    const std::uint32_t tick = platform::tickCount();
    // A failed start changes neither the reader state nor the wish, so the next plugged event
    // tries again.
    if (result != Ok) {
        model_.note(tick, "startCapture", resultName(result));
        return;
    }
    model_.note(tick, "startCapture", "Ok, waiting for a finger");
    model_.setReader(ReaderState::Capturing, tick);
}

void ViewSession::start() {
    // Set before the test: with no reader connected this is all that happens, and plugged() begins
    // the capture later.
    wantCapture_ = true;
    if (session_ && session_->initialised() && !session_->capturing() &&
        model_.reader() == ReaderState::Connected)
        beginCapture();
}

void ViewSession::stop() {
    wantCapture_ = false;
    if (session_)
        session_->stopCapture();
}

void ViewSession::toggle() {
    if (wantCapture_)
        stop();
    else
        start();
}

bool ViewSession::takeFrameLimitReached() {
    // Reading clears the flag, so the caller acts once for each time the limit is reached.
    const bool reached = frameLimitReached_;
    frameLimitReached_ = false;
    return reached;
}

bool ViewSession::close() {
    if (!session_ || !session_->initialised())
        return true;
    // Cleared before finish(), so that a plugged event handed to lateEvent() while the plugin
    // stops does not begin a new capture.
    wantCapture_ = false;
    const CaptureResult finalized = session_->finish();
    // Dropped events also count as failure, even when finalize itself answered Ok.
    return finalized == Ok && session_->dropped() == 0;
}

} // namespace kycap::tool
