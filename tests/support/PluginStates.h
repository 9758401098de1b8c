// PluginStates: a host that records what a plugin object reports, and the steps that bring a
// fresh plugin object into each of its states with the simulated reader, for tests that check
// what the interface answers in every state.
#ifndef KYCAP_TEST_PLUGINSTATES_H
#define KYCAP_TEST_PLUGINSTATES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

#include "capture/KyCaptureDP.h"
#include "tests/support/SimReader.h"

namespace kycap::test {

// Generous: the loop reacts within about 100 ms, but a loaded machine or a sanitizer may
// stretch that a lot without anything being wrong.
constexpr std::uint32_t kStateTimeoutMs = 10000;

// The host's callbacks carry no context, so one recorder serves the process (one plugin at a
// time). Callbacks run on the plugin's worker thread.
class RecordingHost {
  public:
    static void KYCAP_CALLBACK status(const char* sensor, CaptureEvent event);
    static void KYCAP_CALLBACK finger(const char* sensor, CaptureEvent event);
    static void KYCAP_CALLBACK image(const char* sensor, std::int32_t width, std::int32_t height,
                                     const std::uint8_t* pixels, std::int32_t xDpi,
                                     std::int32_t yDpi);

    // Forgets all counts and the hook.
    static void reset();
    // Runs on the worker thread after a status or finger event has been counted.
    static void setHook(std::function<void(CaptureEvent)> hook);

    static int count(CaptureEvent event); // status and finger events by code
    static int images();
    static int callbacks(); // every callback of any kind
    // Whether every callback so far came with the identifier "DPFP".
    static bool sensorAlwaysDPFP();
    static bool waitFor(CaptureEvent event, int atLeast, std::uint32_t timeoutMs = kStateTimeoutMs);
};

enum class PluginState {
    Fresh,     // constructed, never initialised: the identifier is still empty
    Searching, // initialised, no reader connected yet (the reader is pulled)
    Ready,     // a reader connected (SensorPlugged), not capturing
    Capturing, // capture started
    Lost,      // the reader went during capture (SensorUnplugged), capturing flag still set
    Finalized, // initialised, connected once and finalised again: the identifier is "DPFP"
};
const char* stateName(PluginState state);
inline std::ostream& operator<<(std::ostream& out, PluginState state) {
    return out << stateName(state);
}

// Takes a fresh plugin object to the state, through its interface, with the recording host's
// callbacks. The simulator should have been reset; it stays unplugged in Searching and Lost.
testing::AssertionResult enterState(KyCaptureBase& plugin, const SimReader& sim, PluginState state);

// Whether everything the plugin took from the simulator and the platform has been given back:
// no open context, no monitoring, no FT_init in force, no event beyond the baseline count.
testing::AssertionResult readerReleased(const SimReader& sim, int baselineEvents);

// A fixture with the simulator (see SimReaderTest), a reset recording host and a fresh plugin
// object, which TearDown destroys unless the test took it (plugin_ set to null).
class PluginTest : public SimReaderTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    KyCaptureBase& view() const { return *plugin_->interfaceView(); }

    KyCaptureDP* plugin_ = nullptr;
};

} // namespace kycap::test

#endif
