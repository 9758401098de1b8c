#include "tests/support/PluginStates.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace kycap::test {

namespace {

// Shared by the worker thread (callbacks) and the test thread.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::map<CaptureEvent, int> events;
    int images = 0;
    int callbacks = 0;
    bool allDPFP = true;
    std::function<void(CaptureEvent)> hook;
};

Recorder& recorder() {
    static Recorder* instance = new Recorder; // never destroyed: a late callback stays safe
    return *instance;
}

void recordEvent(const char* sensor, CaptureEvent event) {
    Recorder& r = recorder();
    std::function<void(CaptureEvent)> hook;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        ++r.events[event];
        ++r.callbacks;
        r.allDPFP = r.allDPFP && sensor && std::strcmp(sensor, "DPFP") == 0;
        hook = r.hook;
    }
    r.changed.notify_all();
    if (hook)
        hook(event);
}

} // namespace

void RecordingHost::status(const char* sensor, CaptureEvent event) {
    recordEvent(sensor, event);
}
void RecordingHost::finger(const char* sensor, CaptureEvent event) {
    recordEvent(sensor, event);
}

void RecordingHost::image(const char* sensor, std::int32_t, std::int32_t, const std::uint8_t*,
                          std::int32_t, std::int32_t) {
    Recorder& r = recorder();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        ++r.images;
        ++r.callbacks;
        r.allDPFP = r.allDPFP && sensor && std::strcmp(sensor, "DPFP") == 0;
    }
    r.changed.notify_all();
}

void RecordingHost::reset() {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> hold(r.lock);
    r.events.clear();
    r.images = 0;
    r.callbacks = 0;
    r.allDPFP = true;
    r.hook = nullptr;
}

void RecordingHost::setHook(std::function<void(CaptureEvent)> hook) {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> hold(r.lock);
    r.hook = std::move(hook);
}

int RecordingHost::count(CaptureEvent event) {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto found = r.events.find(event);
    return found == r.events.end() ? 0 : found->second;
}

int RecordingHost::images() {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.images;
}

int RecordingHost::callbacks() {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.callbacks;
}

bool RecordingHost::sensorAlwaysDPFP() {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.allDPFP;
}

bool RecordingHost::waitFor(CaptureEvent event, int atLeast, std::uint32_t timeoutMs) {
    Recorder& r = recorder();
    std::unique_lock<std::mutex> hold(r.lock);
    return r.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return r.events[event] >= atLeast; });
}

const char* stateName(PluginState state) {
    switch (state) {
    case PluginState::Fresh:
        return "Fresh";
    case PluginState::Searching:
        return "Searching";
    case PluginState::Ready:
        return "Ready";
    case PluginState::Capturing:
        return "Capturing";
    case PluginState::Lost:
        return "Lost";
    case PluginState::Finalized:
        return "Finalized";
    }
    return "?";
}

testing::AssertionResult enterState(KyCaptureBase& plugin, const SimReader& sim,
                                    PluginState state) {
    using testing::AssertionFailure;
    if (state == PluginState::Fresh)
        return testing::AssertionSuccess();
    sim.setPlugged(state != PluginState::Searching);
    const int plugged = RecordingHost::count(SensorPlugged);
    if (const CaptureResult r = plugin.initialize(&RecordingHost::status); r != Ok)
        return AssertionFailure() << "initialize answered " << r;
    if (state == PluginState::Searching) {
        // The loop is running and has looked for a reader at least once.
        if (!sim.waitForCalls("FT_getNumDevices", 1, kStateTimeoutMs))
            return AssertionFailure() << "the capture loop never looked for a reader";
        return testing::AssertionSuccess();
    }
    if (!RecordingHost::waitFor(SensorPlugged, plugged + 1))
        return AssertionFailure() << "no SensorPlugged";
    if (state == PluginState::Finalized) {
        if (const CaptureResult r = plugin.finalize(); r != Ok)
            return AssertionFailure() << "finalize answered " << r;
        return testing::AssertionSuccess();
    }
    if (state == PluginState::Ready)
        return testing::AssertionSuccess();
    if (const CaptureResult r =
            plugin.startCapture("DPFP", &RecordingHost::finger, &RecordingHost::image, 0);
        r != Ok)
        return AssertionFailure() << "startCapture answered " << r;
    if (state == PluginState::Capturing)
        return testing::AssertionSuccess();
    const int unplugged = RecordingHost::count(SensorUnplugged);
    sim.setPlugged(false);
    if (!RecordingHost::waitFor(SensorUnplugged, unplugged + 1))
        return AssertionFailure() << "no SensorUnplugged";
    return testing::AssertionSuccess();
}

testing::AssertionResult readerReleased(const SimReader& sim, int baselineEvents) {
    std::string problems;
    if (sim.openContexts() != 0)
        problems += std::to_string(sim.openContexts()) + " contexts open; ";
    if (sim.monitoring() != 0)
        problems += "monitoring still running; ";
    if (sim.initDepth() != 0)
        problems += std::to_string(sim.initDepth()) + " FT_init not matched by FT_terminate; ";
    if (platform::liveEventCount() != baselineEvents)
        problems +=
            std::to_string(platform::liveEventCount() - baselineEvents) + " events not closed; ";
    if (problems.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << problems;
}

void PluginTest::SetUp() {
    SimReaderTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    RecordingHost::reset();
    plugin_ = KyCaptureDP::create();
    ASSERT_NE(plugin_, nullptr);
}

void PluginTest::TearDown() {
    RecordingHost::setHook(nullptr);
    if (plugin_)
        kyCaptureDestroy(plugin_->interfaceView());
    plugin_ = nullptr;
    RecordingHost::reset();
    SimReaderTest::TearDown();
}

} // namespace kycap::test
