// Tests' handle on the simulated reader library (sim/dpsim.h). The library named by the
// environment variable KYCAP_SIM (relative to the working directory, bin/) is loaded once per
// process and kept loaded, so that when the plugin later loads the reader library by its base
// name it gets this same module, and its state survives the plugin's unload. Load it before
// the plugin is initialised: call SimReader::get(), or derive the test from SimReaderTest
// (tests/support/SimReaderTest.h).
#ifndef KYCAP_TESTS_SIMREADER_H
#define KYCAP_TESTS_SIMREADER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/dpsim.h"
#include "tests/support/Wait.h"

namespace kycap::test {

// One entry of the simulator's call log.
struct SimCall {
    std::string name;                  // "FT_init", ...
    std::array<std::uint64_t, 6> args; // as passed; the device id as one 64-bit value
    std::uint32_t status;              // what the simulator answered
};

class SimReader {
  public:
    // KYCAP_SIM, empty when unset: no simulator for this run.
    static std::string configuredPath();
    static bool configured() { return !configuredPath().empty(); }
    // The loaded simulator, or null (with the reason in error()) when KYCAP_SIM is empty or
    // the library cannot be loaded or lacks a control function. Loads on the first call.
    static SimReader* get();
    static const std::string& error();
    // The loaded simulator, for programs that cannot go on without one (the soak run, the
    // latency tool): prints the reason and aborts when it does not load.
    static const SimReader& require();
    // Loads a library by a path relative to the working directory, such as
    // "test-only/sim-partial/" + platform::kReaderLibraryName; null on failure.
    static platform::Module loadLibraryAt(const std::string& path);

    platform::Module module() const { return module_; }
    // An exported function of the simulator, typed; null when missing. For FT_ functions,
    // call through platform::callForeign: their convention depends on the variant.
    template <typename Fn> Fn function(const char* name) const {
        return platform::symbolAs<Fn>(platform::findSymbol(module_, name));
    }

    // ---- The control API, one wrapper per function (sim/dpsim.h documents each) ----
    void reset() const { api_.reset(); }
    void setPlugged(bool plugged) const { api_.setPlugged(plugged ? 1 : 0); }
    void setDeviceCount(std::uint32_t count) const { api_.setDeviceCount(count); }
    // A finger with this raw frame (kFrameBytes), or with a generated one when null.
    void placeFinger(const std::uint8_t* frame = nullptr) const { api_.placeFinger(frame); }
    void placeFinger(const std::vector<std::uint8_t>& frame) const; // aborts when it is short
    void liftFinger() const { api_.liftFinger(); }
    bool signalSlot(int slot) const { return api_.signalSlot(slot) != 0; }
    // The next `count` calls of `function` answer `status`.
    void failNext(const char* function, std::uint32_t status, std::int32_t count = 1) const {
        api_.failFunction(function, status, count);
    }
    void failAlways(const char* function, std::uint32_t status) const {
        api_.failFunction(function, status, -1);
    }
    void clearFault(const char* function) const { api_.failFunction(function, 0, 0); }
    // -1: back to the natural value.
    void setAcquiredLength(std::int64_t length) const { api_.setAcquiredLength(length); }
    void setBufferSize(std::int64_t size) const { api_.setBufferSize(size); }

    // The call log.
    int logCount() const { return api_.logCount(); }
    std::vector<SimCall> calls() const;
    std::vector<std::string> callNames() const;
    // Calls of one function in the log.
    int countCalls(const std::string& name) const;
    std::uint64_t logDropped() const { return api_.logDropped(); }
    void clearLog() const { api_.clearLog(); }

    // What counts as idle: no context open, no monitoring, FT_init matched by FT_terminate, as
    // when noteIdle() was last called (after a reset), since contexts that an earlier test's
    // faults kept open stay open.
    void noteIdle() const;
    bool idle() const;

    // The accepted display link: its seven geometry words, or false when there is none.
    bool displayGeometry(std::array<std::uint32_t, 7>& words) const {
        return api_.displayGeometry(words.data()) != 0;
    }
    const std::uint8_t* fetchDisplayBuffer() const { return api_.fetchDisplayBuffer(); }

    // Counters.
    std::uint64_t framesDelivered() const { return api_.framesDelivered(); }
    int openContexts() const { return api_.openContexts(); }
    int monitoring() const { return api_.monitoring(); }
    int initDepth() const { return api_.initDepth(); }
    std::uint64_t signalCount(int slot) const { return api_.signalCount(slot); }
    // The handles the monitored context was given, or false when none is monitored.
    bool monitoredEvents(std::array<std::uint32_t, 5>& slots) const {
        return api_.monitoredEvents(slots.data()) != 0;
    }
    void setSeed(std::uint32_t seed) const { api_.setSeed(seed); }
    void setAutoCycle(std::uint32_t periodMs) const { api_.setAutoCycle(periodMs); }

    // The realistic profile (sim/README.md) and frames replayed from files.
    void setRealistic(bool on) const {
        api_.setProfile(on ? DPSIM_PROFILE_REALISTIC : DPSIM_PROFILE_STANDARD);
    }
    bool realistic() const { return api_.profile() == DPSIM_PROFILE_REALISTIC; }
    // Answers how many frame files the folder holds; null: generated frames again.
    int setFrameFolder(const char* folder) const { return api_.setFrameFolder(folder); }
    std::uint64_t displayFramesDrawn() const { return api_.displayFramesDrawn(); }
    bool messageWindowOpen() const { return api_.messageWindowOpen() != 0; }
    std::uint64_t windowMessages() const { return api_.windowMessages(); }

    // Waits until the log holds at least `count` calls of `name`.
    bool waitForCalls(const std::string& name, int count, milliseconds timeout = kTimeout) const;

  private:
    // One member per control function, named as in DPSIM_CONTROL_FUNCTIONS: reset, ...
#define KYCAP_SIM_API_MEMBER(result, name, parameters) dpsim_##name##_t name;
    struct Api {
        DPSIM_CONTROL_FUNCTIONS(KYCAP_SIM_API_MEMBER)
    };
#undef KYCAP_SIM_API_MEMBER

    SimReader(platform::Module module, const Api& api) : module_(module), api_(api) {}
    static SimReader* load(std::string& error);

    platform::Module module_;
    Api api_;
};

} // namespace kycap::test

#endif
