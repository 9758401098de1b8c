/*
 * Records what the capture plugin tells its host, drives the plugin object and the simulated
 * reader, and computes the frames and images that tests compare. A callback on the plugin's worker
 * thread becomes a HostEvent, is stored under the recorder's lock, wakes waiting test threads and
 * then goes to the hook of its kind. Tests act on the reader through the sim functions and watch
 * the outcome through the recorder's waits. Recorder and reader state is shared by the whole
 * process, so both are reset between tests, after the plugin has been finalised.
 */
#include "capture_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/SimReader.h"

namespace kycap::test {

HostRecorder& HostRecorder::instance() {
    static HostRecorder recorder;
    return recorder;
}

void HostRecorder::onStatus(const char* sensor, CaptureEvent event) {
    HostRecorder& self = instance();
    HostEvent e(HostEvent::Status);
    e.code = event;
    // A std::string must not be built from a null pointer, so a null name is stored as readable
    // text that a failing comparison can show.
    e.sensor = sensor ? sensor : "(null)";
    // hookFor takes and frees the lock before record takes it again; the mutex is not recursive,
    // so the two must not be nested.
    self.record(std::move(e), self.hookFor(HostEvent::Status));
}

void HostRecorder::onFinger(const char* sensor, CaptureEvent event) {
    HostRecorder& self = instance();
    HostEvent e(HostEvent::Finger);
    e.code = event;
    e.sensor = sensor ? sensor : "(null)";
    self.record(std::move(e), self.hookFor(HostEvent::Finger));
}

void HostRecorder::onImage(const char* sensor, std::int32_t width, std::int32_t height,
                           const std::uint8_t* pixels, std::int32_t xDpi, std::int32_t yDpi) {
    HostRecorder& self = instance();
    // Counted before record passes through the lock, so that waitForImagesSeen finds the new value
    // when it is woken. The counter can therefore briefly be ahead of the stored events.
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

// The hook runs last and without the lock, so it may itself call the recorder, for example to
// count events or replace a hook. A waiter may already be awake while the hook is still running.
void HostRecorder::record(HostEvent&& event, const Hook& hook) {
    callbacksSeen_.fetch_add(1);
    event.thread = std::this_thread::get_id();
    event.at = Clock::now();
    {
        // Taken even when nothing is stored, so that a waiter cannot miss the notification.
        std::lock_guard<std::mutex> hold(lock_);
        if (keepEvents_.load())
            events_.push_back(event);
    }
    changed_.notify_all();
    if (hook)
        hook(event);
}

// Returns a copy, which stays alive for the whole callback even if the hook is replaced or dropped
// meanwhile. It also means that a callback already under way can still run its hook after reset.
HostRecorder::Hook HostRecorder::hookFor(HostEvent::Kind kind) const {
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

void HostRecorder::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
    // Asks for the reserved room to be given back as well, so reserveEvents belongs after reset,
    // not before it.
    events_.shrink_to_fit();
    statusHook_ = fingerHook_ = imageHook_ = nullptr;
    keepImages_.store(true);
    keepEvents_.store(true);
    imagesSeen_.store(0);
    callbacksSeen_.store(0);
}

void HostRecorder::reserveEvents(std::size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.reserve(count);
}

void HostRecorder::onStatusHook(Hook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    statusHook_ = std::move(hook);
}

void HostRecorder::onFingerHook(Hook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    fingerHook_ = std::move(hook);
}

void HostRecorder::onImageHook(Hook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    imageHook_ = std::move(hook);
}

std::vector<HostEvent> HostRecorder::events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
}

std::size_t HostRecorder::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_.size();
}

// A negative code matches every event of the kind: with one FingerDown and one FingerUp stored,
// count(Finger) is 2 and count(Finger, FingerUp) is 1.
int HostRecorder::count(HostEvent::Kind kind, int code) const {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const HostEvent& e : events_)
        if (e.kind == kind && (code < 0 || e.code == code))
            ++n;
    return n;
}

// The condition is tested before the first wait, so events that have already arrived count. As
// pred runs with the lock held, it must look only at the vector it is given; a call such as size()
// would lock the same mutex again.
bool HostRecorder::waitFor(const std::function<bool(const std::vector<HostEvent>&)>& pred,
                           milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, timeout, [&] { return pred(events_); });
}

bool HostRecorder::waitForCount(HostEvent::Kind kind, int code, int atLeast,
                                milliseconds timeout) const {
    return waitFor(
        [&](const std::vector<HostEvent>& events) {
            // Counted here instead of through count(), which would take the lock that waitFor
            // already holds.
            int n = 0;
            for (const HostEvent& e : events)
                if (e.kind == kind && (code < 0 || e.code == code))
                    ++n;
            return n >= atLeast;
        },
        timeout);
}

bool HostRecorder::waitForImagesSeen(std::uint64_t atLeast, milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, timeout, [&] { return imagesSeen_.load() >= atLeast; });
}

Plugin::Plugin() : plugin_(KyCaptureDP::create()) {
    if (!plugin_)
        std::abort();
}

Plugin::~Plugin() {
    if (!plugin_)
        return;
    // Finalised before it is destroyed. The result is ignored because a test may have finalised
    // the plugin already, which gives NotInitialized.
    plugin_->finalize();
    kyCaptureDestroy(plugin_->interfaceView());
}

// Leaves a null pointer behind, which makes the destructor do nothing; the wrapper's other methods
// must not be used afterwards.
KyCaptureDP* Plugin::release() {
    KyCaptureDP* plugin = plugin_;
    plugin_ = nullptr;
    return plugin;
}

bool eventually(const std::function<bool()>& pred, milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the clock is read, so even a timeout of zero gives pred one try.
        if (pred())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

std::vector<std::uint8_t> makeFrame(std::uint32_t seed) {
    std::vector<std::uint8_t> frame(imaging::kRawBytes);
    // A ridge-like pattern plus noise, so that both smooth blends and sharp edges are checked.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::int32_t y = 0; y < imaging::kRawHeight; ++y)
        for (std::int32_t x = 0; x < imaging::kRawWidth; ++x) {
            // Unsigned arithmetic wraps by definition, so a seed gives the same noise on every
            // platform.
            state = state * 1664525u + 1013904223u;
            // Stripes five pixels wide that shift by two pixels per row. With seed 0, row 0 has 40
            // at x 0 to 4 and 200 at x 5 to 9. The top five bits of state add 0 to 31, so values
            // stay within 40 to 71 and 200 to 231.
            const std::uint32_t ridge = ((x + 2 * y + seed) / 5) % 2 ? 200u : 40u;
            frame[static_cast<std::size_t>(y) * imaging::kRawWidth + x] =
                static_cast<std::uint8_t>((ridge + (state >> 27)) & 0xFF);
        }
    return frame;
}

std::vector<std::uint8_t> expectedImage(const std::vector<std::uint8_t>& frame) {
    // The turn works in place, so it gets a copy and the caller's frame stays as it was sent to
    // the reader.
    std::vector<std::uint8_t> turned(frame);
    imaging::turnFrame(turned.data(), imaging::kRawWidth, imaging::kRawHeight);
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    imaging::warpImage(turned.data(), imaging::kRawWidth, imaging::kRawHeight,
                       imaging::kCorrectedWidth, imaging::kCorrectedHeight,
                       imaging::kCorrectionCoefficients, imaging::kCorrectionWOrigin, image.data());
    return image;
}

namespace sim {
namespace {
const SimReader& reader() {
    // Every test of the capture engine needs the simulated reader library: without one there
    // is nothing to test, and going on would only test a missing library.
    static const SimReader* loaded = [] {
        const SimReader* r = SimReader::get();
        if (!r) {
            std::fprintf(stderr, "simulated reader library: %s\n", SimReader::error().c_str());
            std::abort();
        }
        return r;
    }();
    return *loaded;
}
} // namespace

namespace {
// What a test found left over from earlier ones (contexts a failing FT_closeContext kept open,
// FT_init calls a failing FT_terminate did not end): idle means back to that.
struct Baseline {
    int contexts = 0, depth = 0;
    bool monitoring = false;
};
Baseline baseline;
} // namespace

void reset() {
    reader().reset();
    // Read after the reader's own reset, so that it holds what that reset could not clear. If one
    // context stays open, idle() later expects one, not zero.
    baseline = {reader().openContexts(), reader().initDepth(), reader().monitoring() != 0};
}
void setPlugged(bool plugged) {
    reader().setPlugged(plugged);
}
void setDeviceCount(std::uint32_t count) {
    reader().setDeviceCount(count);
}
void placeFinger(const std::vector<std::uint8_t>& frame) {
    // Only the address is passed on, without a length, so the vector should hold a whole raw
    // frame, as makeFrame returns.
    reader().placeFinger(frame.data());
}
void placeFinger() {
    reader().placeFinger(nullptr);
}
void liftFinger() {
    reader().liftFinger();
}
bool signalSlot(int slot) {
    return reader().signalSlot(slot);
}
// In the loop tests a count of 1 fails a single call, and -1 keeps the function failing until
// clearFault.
void failFunction(const char* name, std::uint32_t status, std::int32_t count) {
    reader().failNext(name, status, count);
}
void clearFault(const char* name) {
    reader().clearFault(name);
}
void setAcquiredLength(std::int64_t length) {
    reader().setAcquiredLength(length);
}
void setBufferSize(std::int64_t size) {
    reader().setBufferSize(size);
}

std::vector<Call> log() {
    std::vector<Call> out;
    for (const SimCall& c : reader().calls()) {
        Call call{c.name, {}};
        for (int k = 0; k < 6; ++k)
            call.args[k] = c.args[static_cast<std::size_t>(k)];
        out.push_back(call);
    }
    return out;
}

std::vector<std::string> callNames() {
    return reader().callNames();
}
int logCount() {
    return reader().logCount();
}
void clearLog() {
    reader().clearLog();
}

bool displayGeometry(std::uint32_t words[7]) {
    std::array<std::uint32_t, 7> w{};
    const bool there = reader().displayGeometry(w);
    // Copied whatever the answer, so the caller's array needs room for seven words even when the
    // result is false.
    std::copy(w.begin(), w.end(), words);
    return there;
}

const std::uint8_t* fetchDisplayBuffer() {
    return reader().fetchDisplayBuffer();
}
std::uint64_t framesDelivered() {
    return reader().framesDelivered();
}
int openContexts() {
    return reader().openContexts();
}
bool monitoring() {
    return reader().monitoring() != 0;
}
int initDepth() {
    return reader().initDepth();
}
// Three separate reads, not one snapshot. While the plugin is searching for a reader, its FT_init
// and FT_terminate calls move the depth up and down, so poll for this state or finalise first.
bool idle() {
    return openContexts() == baseline.contexts && monitoring() == baseline.monitoring &&
           initDepth() == baseline.depth;
}
} // namespace sim

int openDescriptors() {
    // Only Linux counts open files in /proc; under Wine that folder shows the emulator's own.
    if (!KYCAP_PROC_SELF_FD)
        return -1;
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/self/fd", error);
    if (error)
        return -1;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return -1;
        // The descriptor that the listing itself holds open is counted too, so compare two results
        // with each other instead of relying on the absolute number.
        ++n;
    }
    return n;
}

} // namespace kycap::test
