/*
 * Drives a fresh plugin through its states by a single path that stops as soon as the requested
 * state is reached: initialise, connect, then finalise or capture, then lose the reader. Each step
 * waits for an event or a simulator call before the next begins, because the plugin reports from
 * another thread. A second check compares what is still held in the simulator and the platform
 * with nothing held, or with a baseline.
 */
#include "tests/support/PluginStates.h"

#include <string>

#include "platform/platform.h"
#include "tests/support/RecordingHost.h"

namespace kycap::test {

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
    // Reached only by a value outside the enumerators.
    return "?";
}

testing::AssertionResult enterState(KyCaptureBase& plugin, const SimReader& sim,
                                    PluginState state) {
    using testing::AssertionFailure;
    RecordingHost& host = RecordingHost::instance();
    if (state == PluginState::Fresh)
        return testing::AssertionSuccess();
    // Set before initialize, so that the first search already finds the reader present, or absent
    // for Searching.
    sim.setPlugged(state != PluginState::Searching);
    // Counted before initialize, since the event may arrive before that call returns. With 2
    // events recorded earlier, the wait below needs a third, so old ones cannot satisfy it.
    const int plugged = host.eventCount(SensorPlugged);
    if (const CaptureResult r = plugin.initialize(&RecordingHost::status); r != Ok)
        return AssertionFailure() << "initialize answered " << r;
    if (state == PluginState::Searching) {
        // The loop is running and has looked for a reader at least once.
        if (!sim.waitForCalls("FT_getNumDevices", 1))
            return AssertionFailure() << "the capture loop never looked for a reader";
        return testing::AssertionSuccess();
    }
    if (!host.waitForEvent(SensorPlugged, plugged + 1))
        return AssertionFailure() << "no SensorPlugged";
    // Leaves the path here, after the connection and without any capture.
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
    // Again counted before the action that causes the event; the capture is not stopped first, so
    // the reader goes while it runs.
    const int unplugged = host.eventCount(SensorUnplugged);
    sim.setPlugged(false);
    if (!host.waitForEvent(SensorUnplugged, unplugged + 1))
        return AssertionFailure() << "no SensorUnplugged";
    return testing::AssertionSuccess();
}

// Collects every problem instead of stopping at the first, so one failure message shows all that
// is still held.
testing::AssertionResult readerReleased(const SimReader& sim, int baselineEvents) {
    std::string problems;
    if (sim.openContexts() != 0)
        problems += std::to_string(sim.openContexts()) + " contexts open; ";
    if (sim.monitoring() != 0)
        problems += "monitoring still running; ";
    if (sim.initDepth() != 0)
        problems += std::to_string(sim.initDepth()) + " FT_init not matched by FT_terminate; ";
    // The caller takes the baseline before creating the plugin. A count below it fails as well as
    // one above.
    if (platform::liveEventCount() != baselineEvents)
        problems +=
            std::to_string(platform::liveEventCount() - baselineEvents) + " events not closed; ";
    if (problems.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << problems;
}

} // namespace kycap::test
