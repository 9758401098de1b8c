// kycap-latency: how quickly the capture engine answers, measured against the simulated
// reader library. Reports; asserts nothing.
//
//   kycap-latency [--quick | --cpu-per-frame | --initialize | --machine]
//
// - stopCapture to an idle loop: from the call to the presence test its woken wait makes;
// - reader event to host callback: from a monitoring signal to the finger callback;
// - image ready to image callback: from the image-ready signal to the image callback, the
//   acquisition and the correction included; with frames back to back, and at a reader's
//   cadence, frames 100 ms apart, each after a finger down (as a reader signals them) or alone,
//   and the cadence figure against the back-to-back one;
// - the machine's share of those: the same hops with no plugin in them, and with a correction,
//   back to back and 100 ms apart (machine_floor.h); --machine prints these after the engine's
//   back-to-back figure alone;
// - initialize on the host's thread: the call alone, on a new object each time, the process's
//   first apart (--initialize prints these alone);
// - CPU time per frame at 10 frames a second: the process's CPU time (the plugin's worker, the
//   simulated reader's signalling and this program's blocked waits) over frames 100 ms apart,
//   per frame, less the same process's CPU time per 100 ms while Capturing with no frames;
//   --cpu-per-frame prints it alone;
// - startCapture to waiting: from startCapture in Ready to the loop's wait on the reader's
//   events (a finger event signalled beforehand is reported by that first wait);
// - reader pulled to SensorUnplugged;
// - finalize, from each state;
// - CPU time per second of wall time while Searching, Ready, and Capturing with no events.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "machine_floor.h"
#include "os/machine.h"
#include "samples.h"
#include "tests/support/Frames.h"
#include "tests/support/Plugin.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimReader.h"

namespace {

using namespace kycap;
using namespace kycap::test;

// The simulated reader library: nothing to measure without it.
const SimReader& sim() {
    return SimReader::require();
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

using bench::Samples;

constexpr int kCadenceMs = 100;      // a reader's frame interval
constexpr int kFingerToImageMs = 20; // from a finger down to its image

Samples lastReported; // the samples report() last printed

void report(const char* what, const Samples& s, const char* target) {
    lastReported = s;
    std::printf("%-34s median %8.3f ms  p99 %8.3f ms  max %8.3f ms  (%zu)  target %s\n", what,
                s.at(0.5), s.at(0.99), s.at(1.0), s.values.size(), target);
    std::fflush(stdout);
}

bool connectAndCapture(Plugin& plugin, RecordingHost& host, int plugs, bool capture = true) {
    if (!host.waitForStatus(SensorPlugged, plugs))
        return false;
    return !capture || plugin.startCapture() == Ok;
}

void spinUntil(const std::function<bool()>& pred) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (!pred() && Clock::now() < deadline)
        std::this_thread::yield();
}

// A start is taken up at the idle poll's next look, up to 100 ms later; once a timed-out wait
// has made its presence test, the loop is in its waits.
void untilWaiting() {
    const int before = sim().logCount();
    spinUntil([&] { return sim().logCount() > before; });
}

void stopToIdle(int n) {
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    sim().reset();
    Plugin plugin;
    plugin.initialize();
    if (!connectAndCapture(plugin, host, 1))
        return;
    Samples s;
    for (int i = 0; i < n; ++i) {
        untilWaiting();
        std::this_thread::sleep_for(milliseconds(5 + i % 40)); // somewhere inside a wait
        const int before = sim().logCount();
        const Clock::time_point t0 = Clock::now();
        plugin.stopCapture();
        spinUntil([&] { return sim().logCount() > before; });
        s.add(ms(Clock::now() - t0));
        plugin.startCapture();
        if (i % 32 == 0)
            sim().clearLog();
    }
    report("stopCapture to idle loop", s, "< 2 ms");
}

// From a monitoring signal (slotOf(i) for sample i) to the host callback it leads to, which
// withImages makes the image callback instead of the finger callback.
void signalToCallback(int n, bool withImages, int (*slotOf)(int), const char* what,
                      const char* target) {
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    host.keepEvents(false);
    host.keepImages(false);
    sim().reset();
    // Written by the worker in the hook, read by this thread once the count has moved.
    static std::atomic<std::int64_t> lastCallback{0};
    static std::atomic<int> callbacks{0};
    callbacks.store(0);
    const auto hook = [](const HostEvent& e) {
        lastCallback.store(e.at.time_since_epoch().count());
        callbacks.fetch_add(1);
    };
    if (withImages)
        host.onImageHook(hook);
    else
        host.onFingerHook(hook);
    Plugin plugin;
    plugin.initialize();
    if (!waitUntil([&] { return host.callbacksSeen() >= 1; }) || plugin.startCapture() != Ok)
        return;
    untilWaiting();
    Samples s;
    for (int i = 0; i < n; ++i) {
        std::this_thread::sleep_for(milliseconds(1 + i % 3));
        const int before = callbacks.load();
        const Clock::time_point t0 = Clock::now();
        sim().signalSlot(slotOf(i));
        spinUntil([&] { return callbacks.load() > before; });
        s.add(ms(Clock::duration(lastCallback.load()) - t0.time_since_epoch()));
        if (i % 32 == 0)
            sim().clearLog();
    }
    report(what, s, target);
}

void eventToCallback(int n) {
    signalToCallback(
        n, false,
        [](int i) { return i % 2 ? kycap::reader::kSlotFingerUp : kycap::reader::kSlotFingerDown; },
        "reader event to host callback", "p99 < 1 ms");
}

Samples imageReadyToCallback(int n) {
    signalToCallback(
        n, true, [](int) { return kycap::reader::kSlotImageReady; },
        "image ready to image callback", "p99 < 0.5 ms");
    return lastReported;
}

// Frames kCadenceMs apart, each one's image ready signalled kFingerToImageMs after a finger down
// when fingerFirst: from the image-ready signal to the image callback.
Samples imageAtCadence(int n, bool fingerFirst) {
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    host.keepEvents(false);
    host.keepImages(false);
    sim().reset();
    static std::atomic<std::int64_t> lastImage{0};
    static std::atomic<int> images{0}, fingers{0};
    images.store(0);
    fingers.store(0);
    host.onImageHook([](const HostEvent& e) {
        lastImage.store(e.at.time_since_epoch().count());
        images.fetch_add(1);
    });
    host.onFingerHook([](const HostEvent&) { fingers.fetch_add(1); });
    Plugin plugin;
    plugin.initialize();
    Samples s;
    if (!waitUntil([&] { return host.callbacksSeen() >= 1; }) || plugin.startCapture() != Ok)
        return s;
    untilWaiting();
    for (int i = 0; i < n; ++i) {
        if (fingerFirst) {
            std::this_thread::sleep_for(milliseconds(kCadenceMs - kFingerToImageMs));
            const int before = fingers.load();
            sim().signalSlot(kycap::reader::kSlotFingerDown);
            spinUntil([&] { return fingers.load() > before; });
            std::this_thread::sleep_for(milliseconds(kFingerToImageMs));
        } else {
            std::this_thread::sleep_for(milliseconds(kCadenceMs));
        }
        const int before = images.load();
        const Clock::time_point t0 = Clock::now();
        sim().signalSlot(kycap::reader::kSlotImageReady);
        spinUntil([&] { return images.load() > before; });
        s.add(ms(Clock::duration(lastImage.load()) - t0.time_since_epoch()));
        if (i % 32 == 0)
            sim().clearLog();
    }
    report(fingerFirst ? "image ready, 100 ms, finger first" : "image ready, 100 ms apart, alone",
           s, "median < 1.3 x back to back");
    return s;
}

void cadenceAgainstBackToBack(const Samples& backToBack, const Samples& cadence, const char* what) {
    const double hot = backToBack.at(0.5);
    std::printf("%-34s %8.2f x the back-to-back median  target <= 1.3\n", what,
                hot > 0 ? cadence.at(0.5) / hot : 0.0);
    std::fflush(stdout);
}

// initialize's own time on the host's thread, each on a new object (its first, which
// starts the worker; the worker builds the correction plan). The process's first initialize
// is printed apart: it alone looks up the system's message functions.
void initializeOnHostThread(int n) {
    RecordingHost& host = RecordingHost::instance();
    Samples s;
    for (int i = 0; i < n; ++i) {
        host.reset();
        sim().reset();
        Plugin plugin;
        const Clock::time_point t0 = Clock::now();
        if (plugin.initialize() != Ok)
            return;
        const double taken = ms(Clock::now() - t0);
        static bool first = true;
        if (first)
            std::printf("%-34s %8.3f ms\n", "initialize, the process's first", taken);
        else
            s.add(taken);
        first = false;
        connectAndCapture(plugin, host, 1, false);
        plugin.finalize();
    }
    report("initialize on the host's thread", s, "median < 0.2 ms (1 ms under Wine)");
}

// Process CPU seconds over periods of kCadenceMs, with an image each time when withImages.
double cpuPerPeriod(int periods, bool withImages) {
    RecordingHost& host = RecordingHost::instance();
    const double cpu0 = os::processCpuSeconds();
    for (int i = 0; i < periods; ++i) {
        std::this_thread::sleep_for(milliseconds(kCadenceMs));
        if (!withImages)
            continue;
        const std::uint64_t before = host.imagesSeen();
        sim().signalSlot(kycap::reader::kSlotImageReady);
        host.waitForImagesSeen(before + 1);
        if (i % 32 == 0)
            sim().clearLog();
    }
    return (os::processCpuSeconds() - cpu0) / periods;
}

void cpuPerFrameAtCadence(int n) {
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    host.keepEvents(false);
    host.keepImages(false);
    sim().reset();
    Plugin plugin;
    plugin.initialize();
    if (!waitUntil([&] { return host.callbacksSeen() >= 1; }) || plugin.startCapture() != Ok)
        return;
    untilWaiting();
    const double idle = cpuPerPeriod(n / 2, false);
    const double framed = cpuPerPeriod(n, true);
    std::printf("%-34s %8.3f ms of CPU per frame (%d frames; %.3f ms per 100 ms without)\n",
                "CPU per frame, 10 frames/s", 1e3 * (framed - idle), n, 1e3 * idle);
    std::fflush(stdout);
}

void startToWaiting(int n) {
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    host.keepEvents(false);
    sim().reset();
    static std::atomic<std::int64_t> lastFinger{0};
    static std::atomic<int> fingers{0};
    fingers.store(0);
    host.onFingerHook([](const HostEvent& e) {
        lastFinger.store(e.at.time_since_epoch().count());
        fingers.fetch_add(1);
    });
    Plugin plugin;
    plugin.initialize();
    if (!waitUntil([&] { return host.callbacksSeen() >= 1; }))
        return;
    Samples s;
    for (int i = 0; i < n; ++i) {
        // Signalled while idle: it stays signalled and ends the first wait after the start.
        sim().signalSlot(kycap::reader::kSlotFingerDown);
        std::this_thread::sleep_for(milliseconds(5 + (i * 13) % 90)); // anywhere in a pause
        const int before = fingers.load();
        const Clock::time_point t0 = Clock::now();
        if (plugin.startCapture() != Ok)
            return;
        spinUntil([&] { return fingers.load() > before; });
        s.add(ms(Clock::duration(lastFinger.load()) - t0.time_since_epoch()));
        plugin.stopCapture();
        if (i % 32 == 0)
            sim().clearLog();
    }
    report("startCapture to waiting", s, "< 2 ms");
}

void pullToUnplugged(int n) {
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    sim().reset();
    Plugin plugin;
    plugin.initialize();
    Samples s;
    for (int i = 1; i <= n; ++i) {
        if (!connectAndCapture(plugin, host, i))
            return;
        untilWaiting();
        std::this_thread::sleep_for(milliseconds((i * 37) % 100)); // anywhere in a wait
        const Clock::time_point t0 = Clock::now();
        sim().setPlugged(false);
        if (!host.waitForStatus(SensorUnplugged, i))
            return;
        std::vector<HostEvent> events = host.events();
        s.add(ms(events.back().at - t0));
        sim().setPlugged(true);
    }
    report("reader pulled to SensorUnplugged", s, "< 110 ms");
}

void finalizeFrom(const char* state, int n) {
    RecordingHost& host = RecordingHost::instance();
    Samples s;
    for (int i = 0; i < n; ++i) {
        host.reset();
        sim().reset();
        const bool searching = std::strcmp(state, "Searching") == 0;
        if (searching)
            sim().setPlugged(false);
        Plugin plugin;
        plugin.initialize();
        const bool capturing = std::strcmp(state, "Capturing") == 0;
        if (!searching && !connectAndCapture(plugin, host, 1, capturing))
            return;
        if (capturing)
            untilWaiting();
        std::this_thread::sleep_for(milliseconds(50 + (i * 29) % 100));
        const Clock::time_point t0 = Clock::now();
        plugin.finalize();
        s.add(ms(Clock::now() - t0));
    }
    const std::string what = std::string("finalize while ") + state;
    report(what.c_str(), s, "p99 < 5 ms (15 ms under Wine)");
}

void cpuWhile(const char* state, double seconds) {
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    sim().reset();
    const bool searching = std::strcmp(state, "Searching") == 0;
    if (searching)
        sim().setPlugged(false);
    Plugin plugin;
    plugin.initialize();
    if (!searching && !connectAndCapture(plugin, host, 1, std::strcmp(state, "Capturing") == 0))
        return;
    std::this_thread::sleep_for(milliseconds(300));
    const double cpu0 = os::processCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = os::processCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-34s %8.4f %% of one core over %.1f s  target < 0.1 %%\n",
                (std::string("CPU while ") + state).c_str(), 100.0 * cpu / wall, wall);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("processor: %s\n", os::processorDescription().c_str());
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && std::strcmp(argv[1], "--initialize") == 0) {
        initializeOnHostThread(51);
        RecordingHost::instance().reset();
        sim().reset();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--machine") == 0) {
        bench::printMachineFloor(imageReadyToCallback(2000).at(0.5), false);
        RecordingHost::instance().reset();
        sim().reset();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--cpu-per-frame") == 0) {
        cpuPerFrameAtCadence(100);
        RecordingHost::instance().reset();
        sim().reset();
        return 0;
    }
    stopToIdle(quick ? 50 : 300);
    eventToCallback(quick ? 200 : 2000);
    const Samples backToBack = imageReadyToCallback(quick ? 200 : 2000);
    const Samples fingerFirst = imageAtCadence(quick ? 20 : 100, true);
    const Samples alone = imageAtCadence(quick ? 20 : 100, false);
    cadenceAgainstBackToBack(backToBack, fingerFirst, "cadence, finger first");
    cadenceAgainstBackToBack(backToBack, alone, "cadence, image alone");
    bench::printMachineFloor(backToBack.at(0.5), quick);
    initializeOnHostThread(quick ? 11 : 51);
    cpuPerFrameAtCadence(quick ? 20 : 100);
    startToWaiting(quick ? 20 : 100);
    pullToUnplugged(quick ? 5 : 30);
    finalizeFrom("Searching", quick ? 10 : 100);
    finalizeFrom("Ready", quick ? 10 : 100);
    finalizeFrom("Capturing", quick ? 10 : 100);
    cpuWhile("Searching", quick ? 1.0 : 5.0);
    cpuWhile("Ready", quick ? 1.0 : 5.0);
    cpuWhile("Capturing", quick ? 1.0 : 5.0);
    RecordingHost::instance().reset();
    sim().reset();
    return 0;
}
