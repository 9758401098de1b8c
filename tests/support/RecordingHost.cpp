/*
 * Turns each host callback into a HostEvent, stores it under the lock, wakes the waiting tests and
 * then runs the hook for its kind. The static callbacks reach the one recorder through instance(),
 * fetch a copy of the hook and pass both to record(). Tests set hooks and read or wait from their
 * own thread, sharing the event list through lock_, while the switches and counters are atomic.
 */
#include "tests/support/RecordingHost.h"

#include <utility>

namespace kycap::test {

RecordingHost& RecordingHost::instance() {
    static RecordingHost* recorder = new RecordingHost; // never destroyed: see the class
    return *recorder;
}

void RecordingHost::status(const char* sensor, CaptureEvent event) {
    RecordingHost& self = instance();
    HostEvent e(HostEvent::Status);
    e.code = event;
    // A std::string must not be built from null. The substitute also differs from "DPFP", so
    // record() notes a null identifier as a wrong one.
    e.sensor = sensor ? sensor : "(null)";
    self.record(std::move(e), self.hookFor(HostEvent::Status));
}

void RecordingHost::finger(const char* sensor, CaptureEvent event) {
    RecordingHost& self = instance();
    HostEvent e(HostEvent::Finger);
    e.code = event;
    e.sensor = sensor ? sensor : "(null)";
    self.record(std::move(e), self.hookFor(HostEvent::Finger));
}

void RecordingHost::image(const char* sensor, std::int32_t width, std::int32_t height,
                          const std::uint8_t* pixels, std::int32_t xDpi, std::int32_t yDpi) {
    RecordingHost& self = instance();
    // Counted before record() takes the lock and notifies, so that a waiter in waitForImagesSeen
    // wakes to the new value.
    self.imagesSeen_.fetch_add(1);
    HostEvent e(HostEvent::Image);
    e.sensor = sensor ? sensor : "(null)";
    e.width = width;
    e.height = height;
    e.xDpi = xDpi;
    e.yDpi = yDpi;
    e.pixelsAddress = pixels;
    // The pixels are only valid during the callback: copy them now if they are wanted.
    if (self.keepImages_.load() && self.keepEvents_.load() && pixels && width > 0 && height > 0)
        e.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    self.record(std::move(e), self.hookFor(HostEvent::Image));
}

void RecordingHost::record(HostEvent&& event, const Hook& hook) {
    callbacksSeen_.fetch_add(1);
    if (event.sensor != "DPFP")
        allDPFP_.store(false);
    event.thread = std::this_thread::get_id();
    event.at = Clock::now();
    {
        // Taken even when nothing is stored, so that a waiter cannot miss the notification.
        std::lock_guard<std::mutex> hold(lock_);
        // Copied rather than moved, because the hook below still reads the event, pixels included.
        if (keepEvents_.load())
            events_.push_back(event);
    }
    changed_.notify_all();
    // Runs without the lock, so a hook may call the recorder's own methods, such as count() or
    // clearHooks(), without deadlock.
    if (hook)
        hook(event);
}

// Returns a copy, so the callable stays alive while it runs even if a test replaces or clears the
// hook meanwhile.
RecordingHost::Hook RecordingHost::hookFor(HostEvent::Kind kind) const {
    std::lock_guard<std::mutex> hold(lock_);
    switch (kind) {
    case HostEvent::Status:
        return statusHook_;
    case HostEvent::Finger:
        return fingerHook_;
    case HostEvent::Image:
        return imageHook_;
    }
    return {};
}

void RecordingHost::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
    // Gives up reserved room too, so reserveEvents() has to come after reset().
    events_.shrink_to_fit();
    statusHook_ = fingerHook_ = imageHook_ = nullptr;
    keepImages_.store(true);
    keepEvents_.store(true);
    allDPFP_.store(true);
    imagesSeen_.store(0);
    callbacksSeen_.store(0);
}

void RecordingHost::reserveEvents(std::size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.reserve(count);
}

void RecordingHost::onStatusHook(Hook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    statusHook_ = std::move(hook);
}

void RecordingHost::onFingerHook(Hook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    fingerHook_ = std::move(hook);
}

void RecordingHost::onImageHook(Hook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    imageHook_ = std::move(hook);
}

void RecordingHost::setHook(std::function<void(CaptureEvent)> hook) {
    Hook byCode;
    // An empty hook leaves byCode empty, which clears both hooks; wrapping it would make record()
    // call an empty function, which throws. The image hook is left as it was.
    if (hook)
        byCode = [hook](const HostEvent& e) { hook(static_cast<CaptureEvent>(e.code)); };
    std::lock_guard<std::mutex> hold(lock_);
    statusHook_ = fingerHook_ = byCode;
}

void RecordingHost::clearHooks() {
    std::lock_guard<std::mutex> hold(lock_);
    statusHook_ = fingerHook_ = imageHook_ = nullptr;
}

std::vector<HostEvent> RecordingHost::events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
}

std::size_t RecordingHost::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_.size();
}

// A negative code matches every event of the kind.
int RecordingHost::count(HostEvent::Kind kind, int code) const {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const HostEvent& e : events_)
        if (e.kind == kind && (code < 0 || e.code == code))
            ++n;
    return n;
}

bool RecordingHost::waitFor(const std::function<bool(const std::vector<HostEvent>&)>& pred,
                            milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is tested before the first sleep, so events already recorded count. It runs
    // with lock_ held and must not call events(), size() or count(), which would lock the same
    // mutex again.
    return changed_.wait_for(hold, timeout, [&] { return pred(events_); });
}

bool RecordingHost::waitForCount(HostEvent::Kind kind, int code, int atLeast,
                                 milliseconds timeout) const {
    return waitFor(
        [&](const std::vector<HostEvent>& events) {
            // Counts by itself because count() would take the lock again. The total covers
            // everything since the last reset: with 2 recorded, atLeast 2 returns at once and 3
            // waits for a new one.
            int n = 0;
            for (const HostEvent& e : events)
                if (e.kind == kind && (code < 0 || e.code == code))
                    ++n;
            return n >= atLeast;
        },
        timeout);
}

bool RecordingHost::waitForEvent(CaptureEvent event, int atLeast, milliseconds timeout) const {
    return waitFor(
        [&](const std::vector<HostEvent>& events) {
            int n = 0;
            // Images carry code 0 and must not pass for a status or finger event with that code.
            for (const HostEvent& e : events)
                if (e.kind != HostEvent::Image && e.code == event)
                    ++n;
            return n >= atLeast;
        },
        timeout);
}

bool RecordingHost::waitForImagesSeen(std::uint64_t atLeast, milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, timeout, [&] { return imagesSeen_.load() >= atLeast; });
}

} // namespace kycap::test
