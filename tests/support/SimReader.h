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
#include "tests/support/SimControls.h"
#include "tests/support/Wait.h"

namespace kycap::test {

// One entry of the simulator's call log.
struct SimCall {
    std::string name;                  // "FT_init", ...
    std::array<std::uint64_t, 6> args; // as passed; the device id as one 64-bit value
    std::uint32_t status;              // what the simulator answered
};

class SimReader : public SimControls {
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

    // ---- The control API (sim/dpsim.h documents each function) ----
    // Every control function is a member, inherited from SimControls and called as it is
    // declared there: sim.reset(), sim.setAcquiredLength(-1), ... These are the ones worth a
    // C++ face.
    void setPlugged(bool plugged) const { SimControls::setPlugged(plugged ? 1 : 0); }
    // A finger with this raw frame (kFrameBytes), or with a generated one when null.
    void placeFinger(const std::uint8_t* frame = nullptr) const { SimControls::placeFinger(frame); }
    void placeFinger(const std::vector<std::uint8_t>& frame) const; // aborts when it is short
    bool signalSlot(int slot) const { return SimControls::signalSlot(slot) != 0; }
    // The next `count` calls of `function` answer `status`.
    void failNext(const char* function, std::uint32_t status, std::int32_t count = 1) const {
        failFunction(function, status, count);
    }
    void failAlways(const char* function, std::uint32_t status) const {
        failFunction(function, status, -1);
    }
    void clearFault(const char* function) const { failFunction(function, 0, 0); }

    // The call log.
    std::vector<SimCall> calls() const;
    std::vector<std::string> callNames() const;
    // Calls of one function in the log.
    int countCalls(const std::string& name) const;

    // What counts as idle: no context open, no monitoring, FT_init matched by FT_terminate, as
    // when noteIdle() was last called (after a reset), since contexts that an earlier test's
    // faults kept open stay open.
    void noteIdle() const;
    bool idle() const;

    // The accepted display link: its seven geometry words, or false when there is none.
    bool displayGeometry(std::array<std::uint32_t, 7>& words) const {
        return SimControls::displayGeometry(words.data()) != 0;
    }
    // The handles the monitored context was given, or false when none is monitored.
    bool monitoredEvents(std::array<std::uint32_t, 5>& slots) const {
        return SimControls::monitoredEvents(slots.data()) != 0;
    }

    // The realistic profile (sim/README.md).
    void setRealistic(bool on) const {
        setProfile(on ? DPSIM_PROFILE_REALISTIC : DPSIM_PROFILE_STANDARD);
    }
    bool realistic() const { return profile() == DPSIM_PROFILE_REALISTIC; }
    bool messageWindowOpen() const { return SimControls::messageWindowOpen() != 0; }

    // Waits until the log holds at least `count` calls of `name`.
    bool waitForCalls(const std::string& name, int count, milliseconds timeout = kTimeout) const;

  private:
    SimReader(platform::Module module, const SimControls& controls)
        : SimControls(controls), module_(module) {}
    static SimReader* load(std::string& error);

    platform::Module module_;
};

} // namespace kycap::test

#endif
