// What a host may do to the plugin module as a whole, watched in a process of its own per
// scenario, since a module's attach runs once per process and a crash must not take the test
// runner with it:
//
//   module_probe PLUGIN SIMULATOR SCENARIO
//
// Scenarios:
//   attach-initialize the host's registration export (bin/host-reentrant) calls initialize
//                     from inside the module's attach: it answers Ok, SensorPlugged follows once
//                     the load has returned, and finalize then works from a normal thread;
//   attach-initialize-finalize  ... and calls finalize there too: that answers WrongThread and
//                     changes nothing (the plugin stays initialised and plugs the reader).
//   unload-idle       the host unloads the plugin while it is initialised and Ready;
//   unload-capturing  ... while it is capturing: the worker thread's own reference keeps the
//                     code mapped, so the process goes on and the plugin still delivers.
//   unload-destroyed  a callback destroys the plugin and the host unloads the module at once,
//                     while the worker is still returning through the plugin's code: nothing
//                     crashes, and the worker's reference is given back as it ends, so the
//                     module is then gone from the process.
//   reload-rounds     50 rounds of load, initialize, SensorPlugged, finalize and unload, as a
//                     host that loads the plugin for every job: the process grows by at most a
//                     few MiB over them (each load makes a new plugin object, and what the one
//                     before holds is released at its module's unload). Measured on Windows.
// Exit status: 0 when every check holds, 1 otherwise (each failure printed).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "include/KyCaptureBase.h"
#include "platform/platform.h"
#include "sim/dpsim.h"
#include "tests/support/LocalLibrary.h"
#include "tests/support/ProbeChecks.h"
#include "tests/support/ProcessMemory.h"

namespace p = kycap::platform;

namespace {

using kycap::test::probe::check;
using kycap::test::probe::failures;

// Written by the plugin's worker thread in the callbacks, read by the main thread.
KyCaptureBase* volatile plugin = nullptr;
std::atomic<int> plugged{0};
std::atomic<int> fingersDown{0};
std::atomic<int> images{0};
std::atomic<bool> destroyOnFinger{false};
std::atomic<bool> destroyed{false};

void KYCAP_CALLBACK onStatus(const char*, CaptureEvent event) {
    if (event == SensorPlugged)
        plugged.fetch_add(1);
}

void KYCAP_CALLBACK onFinger(const char*, CaptureEvent event) {
    if (event != FingerDown)
        return;
    fingersDown.fetch_add(1);
    if (destroyOnFinger.exchange(false)) {
        kyCaptureDestroy(plugin);
        destroyed.store(true);
    }
}

void KYCAP_CALLBACK onImage(const char*, std::int32_t, std::int32_t, const std::uint8_t*,
                            std::int32_t, std::int32_t) {
    images.fetch_add(1);
}

bool waitUntil(const std::function<bool()>& condition, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Simulator {
    dpsim_setPlugged_t setPlugged = nullptr;
    dpsim_placeFinger_t placeFinger = nullptr;
    dpsim_liftFinger_t liftFinger = nullptr;

    bool load(const char* file) {
        const p::Module module = kycap::test::loadLocalLibrary(file);
        setPlugged = p::symbolAs<dpsim_setPlugged_t>(p::findSymbol(module, "dpsim_setPlugged"));
        placeFinger = p::symbolAs<dpsim_placeFinger_t>(p::findSymbol(module, "dpsim_placeFinger"));
        liftFinger = p::symbolAs<dpsim_liftFinger_t>(p::findSymbol(module, "dpsim_liftFinger"));
        return setPlugged && placeFinger && liftFinger;
    }
    // One finger on and off; true once the plugin has reported it placed.
    bool touch() const {
        const int before = fingersDown.load();
        placeFinger(nullptr);
        const bool seen = waitUntil([&] { return fingersDown.load() > before; });
        liftFinger();
        return seen;
    }
};

KyCaptureBase* tableEntry(p::Module module) {
    const auto getCapPlugins = p::symbolAs<GetCapPluginsFn>(p::findSymbol(module, "getCapPlugins"));
    return getCapPlugins ? getCapPlugins()[0] : nullptr;
}

int attachCalls(const char* pluginFile, bool alsoFinalize) {
    const p::Module host = kycap::test::loadLocalLibrary(KYCAP_REENTRANT_HOST);
    using AnswersFn = void (*)(int*, int*, int*);
    using SetUpFn = void (*)(StatusCallback, int);
    const auto answers = p::symbolAs<AnswersFn>(p::findSymbol(host, "hostReentrantAnswers"));
    const auto setUp = p::symbolAs<SetUpFn>(p::findSymbol(host, "hostReentrantSetUp"));
    if (!answers || !setUp) {
        std::fprintf(stderr, "cannot load the re-entrant host %s\n", KYCAP_REENTRANT_HOST);
        return 1;
    }
    setUp(&onStatus, alsoFinalize ? 1 : 0);
    const p::Module module = kycap::test::loadLocalLibrary(pluginFile);
    check(module != nullptr, "the plugin loads");
    plugin = tableEntry(module);
    check(plugin != nullptr, "the plugin has its table entry");
    if (!plugin)
        return 1;
    int calls = 0, initialize = 0, finalize = 0;
    answers(&calls, &initialize, &finalize);
    using LoadedFn = int (*)();
    const auto loadedUser32 =
        p::symbolAs<LoadedFn>(p::findSymbol(host, "hostReentrantLoadedUser32"));
    check(loadedUser32 && loadedUser32() == 0, "initialize inside the attach loads no USER32");
    check(calls == 1, "the re-entrant host was registered with once");
    check(initialize == Ok,
          "initialize inside the attach answers Ok, not " + std::to_string(initialize));
    if (alsoFinalize)
        check(finalize == WrongThread,
              "finalize inside the attach answers WrongThread, not " + std::to_string(finalize));
    // Still initialised: the worker started once the load returned, and took what its waits
    // need then.
    check(waitUntil([] { return plugged.load() > 0; }), "SensorPlugged after the load");
    check(plugin->initialize(&onStatus) == AlreadyInitialized, "still initialised");
    check(plugin->finalize() == Ok, "finalize works from a normal thread");
    check(plugin->finalize() == NotInitialized, "and it finalized");
    return 0;
}

int unload(const char* pluginFile, const Simulator& sim, const std::string& scenario) {
    const p::Module module = kycap::test::loadLocalLibrary(pluginFile);
    plugin = tableEntry(module);
    check(plugin != nullptr, "the plugin loads and has its table entry");
    if (!plugin)
        return 1;
    check(plugin->initialize(&onStatus) == Ok, "initialize");
    check(waitUntil([] { return plugged.load() > 0; }), "SensorPlugged");
    if (scenario != "unload-idle") {
        check(plugin->startCapture("DPFP", &onFinger, &onImage, 0) == Ok, "startCapture");
        check(sim.touch(), "a finger reported before the unload");
    }
    if (scenario == "unload-destroyed") {
        destroyOnFinger.store(true);
        sim.placeFinger(nullptr);
        check(waitUntil([] { return destroyed.load(); }), "the callback destroyed the plugin");
        // The worker is on its way back through the plugin's code: unload under it.
        p::freeLibrary(module);
        sim.liftFinger();
        check(waitUntil([&] { return p::findLoadedModule(pluginFile) == nullptr; }),
              "the worker gave its reference to the module back as it ended");
        return 0;
    }

    p::freeLibrary(module);
    // The worker goes on in the module it keeps mapped; the process goes on around it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (scenario == "unload-capturing") {
        const int before = images.load();
        check(sim.touch(), "a finger reported after the unload");
        check(waitUntil([&] { return images.load() > before; }), "an image after the unload");
    }
    check(p::findLoadedModule(pluginFile) != nullptr,
          "the module stays mapped while its worker thread runs");
    return 0;
}

int reloadRounds(const char* pluginFile) {
    constexpr int kRounds = 50;
    constexpr int kWarmUp = 5; // the heap and the system's caches settle first
    constexpr std::int64_t kAllowedGrowth = 8 << 20;
    std::int64_t afterWarmUp = -1;
    for (int round = 1; round <= kRounds; ++round) {
        const p::Module module = kycap::test::loadLocalLibrary(pluginFile);
        KyCaptureBase* const entry = tableEntry(module);
        if (!entry) {
            check(false, "the plugin loads in round " + std::to_string(round));
            return 1;
        }
        const int before = plugged.load();
        check(entry->initialize(&onStatus) == Ok, "initialize in round " + std::to_string(round));
        check(waitUntil([&] { return plugged.load() > before; }), "SensorPlugged");
        check(entry->finalize() == Ok, "finalize");
        p::freeLibrary(module);
        check(waitUntil([&] { return p::findLoadedModule(pluginFile) == nullptr; }),
              "the module is unloaded in round " + std::to_string(round));
        if (round == kWarmUp)
            afterWarmUp = kycap::test::committedMemoryBytes();
    }
    const std::int64_t atEnd = kycap::test::committedMemoryBytes();
    if (afterWarmUp < 0 || atEnd < 0) {
        std::printf("memory not measured on this system\n");
        return 0;
    }
    const std::int64_t growth = atEnd - afterWarmUp;
    std::printf("grew by %lld KiB over %d rounds\n", static_cast<long long>(growth / 1024),
                kRounds - kWarmUp);
    check(growth <= kAllowedGrowth, "the process grew by " + std::to_string(growth / 1024) +
                                        " KiB over the rounds (allowed " +
                                        std::to_string(kAllowedGrowth / 1024) + ")");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: module_probe PLUGIN SIMULATOR SCENARIO\n");
        return 2;
    }
    const char* pluginFile = argv[1];
    const std::string scenario = argv[3];
    Simulator sim;
    if (!sim.load(argv[2])) {
        std::fprintf(stderr, "cannot load the simulator %s\n", argv[2]);
        return 1;
    }
    sim.setPlugged(1);
    int status = 2;
    if (scenario == "attach-initialize" || scenario == "attach-initialize-finalize")
        status = attachCalls(pluginFile, scenario == "attach-initialize-finalize");
    else if (scenario == "reload-rounds")
        status = reloadRounds(pluginFile);
    else if (scenario.rfind("unload-", 0) == 0)
        status = unload(pluginFile, sim, scenario);
    else
        std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    if (status == 0 && failures == 0)
        std::printf("ok\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // Ended without running static destructors: where the host unloaded an initialised plugin,
    // its worker thread rightly runs on, and must not meet the simulator's statics destroyed.
    std::_Exit(status != 0 ? status : failures == 0 ? 0 : 1);
}
