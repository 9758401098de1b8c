// RecordingHost: the host side of the tests. It hands the plugin its three callbacks, records
// what arrives in order (kind, code, sensor, thread, time, a copy of each image), counts it,
// runs a hook per kind, and lets a test wait for what it expects.
#ifndef KYCAP_TESTS_RECORDINGHOST_H
#define KYCAP_TESTS_RECORDINGHOST_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/KyCaptureBase.h"
#include "tests/support/Wait.h"

namespace kycap::test {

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

// The host's callbacks carry no context, so the recorder is one object for the process (one
// plugin at a time), never destroyed, so that a late callback stays safe. Its callbacks run on
// the plugin's worker thread: they record what arrives and then run the hook of that kind.
// Everything below is guarded by lock_ or atomic; tests read from their own thread.
class RecordingHost {
  public:
    static RecordingHost& instance();

    // The entry points the plugin is given.
    static void KYCAP_CALLBACK status(const char* sensor, CaptureEvent event);
    static void KYCAP_CALLBACK finger(const char* sensor, CaptureEvent event);
    static void KYCAP_CALLBACK image(const char* sensor, std::int32_t width, std::int32_t height,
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

    // Hooks run on the worker thread after the event has been recorded.
    using Hook = std::function<void(const HostEvent&)>;
    void onStatusHook(Hook hook);
    void onFingerHook(Hook hook);
    void onImageHook(Hook hook);
    // One hook for status and finger events alike, given the event code.
    void setHook(std::function<void(CaptureEvent)> hook);
    void clearHooks();

    std::vector<HostEvent> events() const;
    std::size_t size() const;
    // Events of a kind; with a code, only those with it.
    int count(HostEvent::Kind kind, int code = -1) const;
    int statusCount(CaptureEvent event) const { return count(HostEvent::Status, event); }
    int fingerCount(CaptureEvent event) const { return count(HostEvent::Finger, event); }
    // Status and finger events by code (the two kinds use different codes).
    int eventCount(CaptureEvent event) const { return statusCount(event) + fingerCount(event); }
    int imageCount() const { return count(HostEvent::Image); }

    // Counters that move even when events are not stored.
    std::uint64_t imagesSeen() const { return imagesSeen_.load(); }
    std::uint64_t callbacksSeen() const { return callbacksSeen_.load(); }
    // Whether every callback since the last reset came with the identifier "DPFP".
    bool sensorAlwaysDPFP() const { return allDPFP_.load(); }

    // Waits until pred (called under the recorder's lock with the events so far) holds, or the
    // timeout passes. Answers whether it held.
    bool waitFor(const std::function<bool(const std::vector<HostEvent>&)>& pred,
                 milliseconds timeout = kTimeout) const;
    bool waitForCount(HostEvent::Kind kind, int code, int atLeast,
                      milliseconds timeout = kTimeout) const;
    bool waitForStatus(CaptureEvent event, int atLeast = 1, milliseconds timeout = kTimeout) const {
        return waitForCount(HostEvent::Status, event, atLeast, timeout);
    }
    bool waitForFinger(CaptureEvent event, int atLeast = 1, milliseconds timeout = kTimeout) const {
        return waitForCount(HostEvent::Finger, event, atLeast, timeout);
    }
    // Status or finger events by code, as eventCount counts them.
    bool waitForEvent(CaptureEvent event, int atLeast = 1, milliseconds timeout = kTimeout) const;
    bool waitForImages(int atLeast, milliseconds timeout = kTimeout) const {
        return waitForCount(HostEvent::Image, -1, atLeast, timeout);
    }
    // Waits on the counters alone (for runs that store no events).
    bool waitForImagesSeen(std::uint64_t atLeast, milliseconds timeout = kTimeout) const;

  private:
    RecordingHost() = default;
    void record(HostEvent&& event, const Hook& hook);
    Hook hookFor(HostEvent::Kind kind) const;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<HostEvent> events_;
    Hook statusHook_, fingerHook_, imageHook_;
    std::atomic<bool> keepImages_{true};
    std::atomic<bool> keepEvents_{true};
    std::atomic<bool> allDPFP_{true};
    std::atomic<std::uint64_t> imagesSeen_{0};
    std::atomic<std::uint64_t> callbacksSeen_{0};
};

} // namespace kycap::test

#endif
