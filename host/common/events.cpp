#include "host/common/events.h"

#include <atomic>
#include <chrono>

#include "platform/platform.h"

namespace kycap::tool {

namespace {
std::atomic<EventQueue*> installed{nullptr};

// Guards against an implausible size before copying: a plugin that passes nonsense should
// show up as a wrong image in kycap's report, not as a crash in its callback.
constexpr std::int64_t kMaxImageBytes = 16 * 1024 * 1024;

// No exception may travel back into the plugin: a failed copy becomes a dropped event.
template <typename Fill> void queueEvent(PluginEvent::Kind kind, const char* sensor, Fill fill) {
    EventQueue* queue = installed.load();
    if (!queue)
        return;
    try {
        PluginEvent event;
        event.kind = kind;
        event.tick = platform::tickCount();
        event.sensor = sensor ? sensor : "";
        fill(event);
        queue->push(std::move(event));
    } catch (...) {
        queue->noteDropped();
    }
    queue->wake();
}
} // namespace

std::string imageShape(const PluginEvent& e) {
    return std::to_string(e.width) + " x " + std::to_string(e.height) + ", " +
           (e.xDpi == e.yDpi ? std::to_string(e.xDpi)
                             : std::to_string(e.xDpi) + " x " + std::to_string(e.yDpi)) +
           " dpi";
}

void EventQueue::push(PluginEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

bool EventQueue::pop(PluginEvent& event, std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !events_.empty(); }))
        return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

int EventQueue::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void EventQueue::noteDropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++dropped_;
}

void installEventQueue(EventQueue* queue) {
    installed.store(queue);
}

void KYCAP_CALLBACK onPluginStatus(const char* sensor, CaptureEvent code) {
    queueEvent(PluginEvent::Kind::Status, sensor, [&](PluginEvent& e) { e.code = code; });
}

void KYCAP_CALLBACK onPluginFinger(const char* sensor, CaptureEvent code) {
    queueEvent(PluginEvent::Kind::Finger, sensor, [&](PluginEvent& e) { e.code = code; });
}

void KYCAP_CALLBACK onPluginImage(const char* sensor, int32_t width, int32_t height,
                                  const uint8_t* pixels, int32_t xDpi, int32_t yDpi) {
    queueEvent(PluginEvent::Kind::Image, sensor, [&](PluginEvent& e) {
        e.width = width;
        e.height = height;
        e.xDpi = xDpi;
        e.yDpi = yDpi;
        const std::int64_t bytes = std::int64_t{width} * height;
        // The pixels belong to the plugin and change with the next frame: copy them now.
        if (pixels && width > 0 && height > 0 && bytes <= kMaxImageBytes)
            e.pixels.assign(pixels, pixels + bytes);
    });
}

} // namespace kycap::tool
