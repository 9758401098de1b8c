// What the capture-engine tests, the soak program and the latency tool share: a host that
// records what the plugin reports, a plugin object driven like a host drives it, and the
// expected corrected image of a raw frame.
#ifndef KYCAP_TESTS_CAPTURE_HARNESS_H
#define KYCAP_TESTS_CAPTURE_HARNESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/KyCaptureDP.h"
#include "imaging/correction.h"

namespace kycap::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous bounds: a wait that normally ends within ~100 ms may take this long on a loaded
// machine without anything being wrong.
constexpr milliseconds kPatience{5000};

// One thing the plugin reported to the host.
struct HostEvent {
    enum Kind { Status, Finger, Image };
    explicit HostEvent(Kind k = Status) : kind(k) {}
    Kind kind;
    int code = 0; // event code; 0 for images
    std::string sensor;
    std::thread::id thread;
    Clock::time_point at;
    int width = 0, height = 0, xDpi = 0, yDpi = 0;
    const std::uint8_t* pixelsAddress = nullptr;
    std::vector<std::uint8_t> pixels; // a copy, when the recorder keeps images
};

// The host's callbacks carry no context, so the recorder is one object for the process. Its
// callbacks record what arrives and then run the hook of that kind, if one is set, on the
// plugin's worker thread.
class HostRecorder {
  public:
    static HostRecorder& instance();

    static void KYCAP_CALLBACK onStatus(const char* sensor, CaptureEvent event);
    static void KYCAP_CALLBACK onFinger(const char* sensor, CaptureEvent event);
    static void KYCAP_CALLBACK onImage(const char* sensor, std::int32_t width, std::int32_t height,
                                       const std::uint8_t* pixels, std::int32_t xDpi,
                                       std::int32_t yDpi);

    // Forgets everything recorded and drops the hooks; keepImages and keepEvents back on.
    void reset();
    // Whether images are copied (costly, allocates) and whether events are stored at all
    // (off: only the counters move, and a callback allocates nothing).
    void keepImages(bool on) { keepImages_.store(on); }
    void keepEvents(bool on) { keepEvents_.store(on); }

    // Room for that many events, so that recording them allocates nothing.
    void reserveEvents(std::size_t count);

    using Hook = std::function<void(const HostEvent&)>;
    void onStatusHook(Hook hook);
    void onFingerHook(Hook hook);
    void onImageHook(Hook hook);

    std::vector<HostEvent> events() const;
    std::size_t size() const;
    int count(HostEvent::Kind kind, int code = -1) const;
    int statusCount(CaptureEvent event) const { return count(HostEvent::Status, event); }
    int fingerCount(CaptureEvent event) const { return count(HostEvent::Finger, event); }
    int imageCount() const { return count(HostEvent::Image); }

    // Counters that move even when events are not stored.
    std::uint64_t imagesSeen() const { return imagesSeen_.load(); }
    std::uint64_t callbacksSeen() const { return callbacksSeen_.load(); }

    // Waits until pred (called under the recorder's lock with the events so far) holds, or the
    // timeout passes. Answers whether it held.
    bool waitFor(const std::function<bool(const std::vector<HostEvent>&)>& pred,
                 milliseconds timeout = kPatience) const;
    bool waitForCount(HostEvent::Kind kind, int code, int atLeast,
                      milliseconds timeout = kPatience) const;
    bool waitForStatus(CaptureEvent event, int atLeast = 1,
                       milliseconds timeout = kPatience) const {
        return waitForCount(HostEvent::Status, event, atLeast, timeout);
    }
    bool waitForFinger(CaptureEvent event, int atLeast = 1,
                       milliseconds timeout = kPatience) const {
        return waitForCount(HostEvent::Finger, event, atLeast, timeout);
    }
    bool waitForImages(int atLeast, milliseconds timeout = kPatience) const {
        return waitForCount(HostEvent::Image, -1, atLeast, timeout);
    }

    // Waits on the counters alone (for runs that store no events).
    bool waitForImagesSeen(std::uint64_t atLeast, milliseconds timeout = kPatience) const;

  private:
    HostRecorder() = default;
    void record(HostEvent&& event, const Hook& hook);
    Hook hookFor(HostEvent::Kind kind) const;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<HostEvent> events_;
    Hook statusHook_, fingerHook_, imageHook_;
    std::atomic<bool> keepImages_{true};
    std::atomic<bool> keepEvents_{true};
    std::atomic<std::uint64_t> imagesSeen_{0};
    std::atomic<std::uint64_t> callbacksSeen_{0};
};

// A plugin object as a host holds one: created fresh, finalised (if still initialised) and
// destroyed at the end of the scope.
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

    CaptureResult initialize() { return plugin_->initialize(&HostRecorder::onStatus); }
    CaptureResult startCapture(bool withImages = true) {
        return plugin_->startCapture("DPFP", &HostRecorder::onFinger,
                                     withImages ? &HostRecorder::onImage : nullptr, 0);
    }
    CaptureResult stopCapture() { return plugin_->stopCapture("DPFP"); }
    CaptureResult finalize() { return plugin_->finalize(); }

  private:
    KyCaptureDP* plugin_;
};

// The simulated reader library, as the tests drive it (see sim/dpsim.h for what each does).
namespace sim {
struct Call {
    std::string name;
    std::uint64_t args[6];
};
void reset();
void setPlugged(bool plugged);
void setDeviceCount(std::uint32_t count);
void placeFinger(const std::vector<std::uint8_t>& frame);
void placeFinger(); // a fingerprint the reader library generates
void liftFinger();
bool signalSlot(int slot);
void failFunction(const char* name, std::uint32_t status, std::int32_t count);
void clearFault(const char* name);
void setAcquiredLength(std::int64_t length);
void setBufferSize(std::int64_t size);
std::vector<Call> log();
std::vector<std::string> callNames();
int logCount();
void clearLog();
bool displayGeometry(std::uint32_t words[7]);
const std::uint8_t* fetchDisplayBuffer();
std::uint64_t framesDelivered();
int openContexts();
bool monitoring();
int initDepth();
// No context open, no monitoring, FT_init matched by FT_terminate: as at the last reset, since
// contexts that an earlier test's faults kept open stay open.
bool idle();
} // namespace sim

// Waits (polling) until pred holds or the timeout passes.
bool eventually(const std::function<bool()>& pred, milliseconds timeout = kPatience);

// A raw frame of 384 x 289 bytes with a pattern drawn from the seed; no two seeds alike.
std::vector<std::uint8_t> makeFrame(std::uint32_t seed);
// What the host must receive for that raw frame: the turn and the warp of a copy of it.
std::vector<std::uint8_t> expectedImage(const std::vector<std::uint8_t>& frame);

// Open file descriptors of this process (Linux); -1 where the system does not tell.
int openDescriptors();

// A fresh simulated reader, host recorder and plugin object for every test; the plugin goes
// first at the end, finalised, so that no hook runs on a finished test.
class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        host.reset();
        plugin = std::make_unique<Plugin>();
    }

    void TearDown() override {
        plugin.reset();
        host.reset();
        sim::reset();
    }

    HostRecorder& host = HostRecorder::instance();
    std::unique_ptr<Plugin> plugin;
};

} // namespace kycap::test

#endif
