// PluginStates: the steps that bring a fresh plugin object into each of its states with the
// simulated reader and the recording host, for tests that check what the interface answers in
// every state.
#ifndef KYCAP_TEST_PLUGINSTATES_H
#define KYCAP_TEST_PLUGINSTATES_H

#include <gtest/gtest.h>

#include <ostream>

#include "capture/KyCaptureDP.h"
#include "tests/support/SimReader.h"

namespace kycap::test {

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
// callbacks (RecordingHost). The simulator should have been reset; it stays unplugged in Searching
// and Lost.
testing::AssertionResult enterState(KyCaptureBase& plugin, const SimReader& sim, PluginState state);

// Whether everything the plugin took from the simulator and the platform has been given back:
// no open context, no monitoring, no FT_init in force, no event beyond the baseline count.
testing::AssertionResult readerReleased(const SimReader& sim, int baselineEvents);

} // namespace kycap::test

#endif
