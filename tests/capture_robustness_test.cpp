// The capture engine against what real reader libraries and real systems do, which the
// simulator alone never does: a library thread that keeps drawing into the display buffer it
// fetched once, events and waits that the system refuses, and messages queued on the worker
// thread (Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "reader/reader_api.h"
#include "tests/support/PluginStates.h"
#include "tests/support/PluginTest.h"
#include "tests/support/ThreadMessages.h"
#include "tests/support/Wait.h"

namespace p = kycap::platform;
using kycap::reader::kFrameBytes;

namespace kycap::test {
namespace {

class CaptureRobustness : public PluginTest {
  protected:
    void TearDown() override {
        p::faults::failEventCreation(0);
        p::faults::failWaits(0);
        PluginTest::TearDown();
    }

    // Pulls the reader during capture and puts it back, then starts capture again: one whole
    // reconnection, with SensorUnplugged and SensorPlugged seen.
    testing::AssertionResult replug() {
        const int unplugged = host.statusCount(SensorUnplugged);
        const int plugged = host.statusCount(SensorPlugged);
        sim().setPlugged(false);
        if (!host.waitForStatus(SensorUnplugged, unplugged + 1))
            return testing::AssertionFailure() << "no SensorUnplugged";
        sim().setPlugged(true);
        if (!host.waitForStatus(SensorPlugged, plugged + 1))
            return testing::AssertionFailure() << "no SensorPlugged after the replug";
        if (const CaptureResult r = plugin->startCapture(); r != Ok)
            return testing::AssertionFailure() << "startCapture answered " << r;
        return testing::AssertionSuccess();
    }

    // Calls of `name` the simulator logs during `ms` of the loop running on its own.
    int callsDuring(const char* name, std::uint32_t ms) {
        sim().clearLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return sim().countCalls(name);
    }
};

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

// ---- The raw display buffer ---------------------------------------------------------------

// A reader library fetches the display buffer once, when the link is set up, and its own
// thread goes on drawing into that address for as long as it likes. So the address must stay
// valid, and the same, across reconnections; each new link still starts from a blank buffer.
// (Under AddressSanitizer, a buffer replaced at a reconnection makes the drawing below a
// use-after-free.)
TEST_F(CaptureRobustness, TheDisplayBufferKeepsOneAddressAcrossReconnections) {
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Capturing));
    std::uint8_t* const fetched = const_cast<std::uint8_t*>(sim().fetchDisplayBuffer());
    ASSERT_NE(fetched, nullptr);
    EXPECT_TRUE(allZero(fetched, kFrameBytes)) << "the first link's buffer is blank";

    for (int cycle = 1; cycle <= 4; ++cycle) {
        SCOPED_TRACE("reconnection " + std::to_string(cycle));
        // The library's own thread draws a live image into the address it fetched at first.
        std::thread([fetched, cycle] { std::memset(fetched, 0x40 + cycle, kFrameBytes); }).join();
        ASSERT_TRUE(replug());
        EXPECT_EQ(sim().fetchDisplayBuffer(), fetched) << "a new buffer for the new link";
        EXPECT_TRUE(allZero(fetched, kFrameBytes)) << "not zero-filled before FT_setupUIlink";
    }
    EXPECT_EQ(plugin->finalize(), Ok);
}

// ---- Events and waits the system refuses ----------------------------------------------------

// The nth of the five events that connect creates (slots 0 to 3, then the wake event) is
// refused: that attempt fails before monitoring starts, is cleaned up like any failed attempt,
// and the next one, 100 ms later, connects. Never a SensorPlugged for a reader that could
// signal nothing.
class EventRefused : public CaptureRobustness, public testing::WithParamInterface<int> {};

TEST_P(EventRefused, FailsThatAttemptAndTheNextOneConnects) {
    const int baseline = p::liveEventCount();
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Searching));
    sim().clearLog();
    p::faults::failEventCreation(GetParam());
    sim().setPlugged(true);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged));
    EXPECT_EQ(host.statusCount(SensorPlugged), 1);

    const std::vector<std::string> calls = sim().callNames();
    const auto connect = std::find(calls.begin(), calls.end(), "FT_connectDevice");
    ASSERT_NE(connect, calls.end());
    const std::vector<std::string> failedAttempt(connect, connect + 5);
    const std::vector<std::string> expected = {"FT_connectDevice", "FT_stopMonitoringDevice",
                                               "FT_disconnectDevice", "FT_closeContext",
                                               "FT_terminate"};
    EXPECT_EQ(failedAttempt, expected) << "monitoring started without all the events";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FT_startMonitoringDevice"), 1);

    // The connection that followed is whole: five distinct events, slot 4 null, and capture
    // reports a finger.
    std::array<std::uint32_t, 5> slots{};
    ASSERT_TRUE(sim().monitoredEvents(slots));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_NE(slots[slot], 0u) << "slot " << slot;
    EXPECT_EQ(slots[4], 0u);
    ASSERT_EQ(plugin->startCapture(), Ok);
    sim().placeFinger();
    EXPECT_TRUE(host.waitForFinger(FingerDown));
    EXPECT_EQ(plugin->finalize(), Ok);
    EXPECT_TRUE(readerReleased(sim(), baseline));
}

INSTANTIATE_TEST_SUITE_P(EachEvent, EventRefused, testing::Range(1, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 5 ? std::string("WakeEvent")
                                                    : "Slot" + std::to_string(info.param - 1);
                         });

// Every wait fails at once, in every state of the loop: each failure costs a pause of 100 ms,
// as a time-out would, so the loop neither spins nor stops. Once waits work again, so does
// the plugin.
class WaitsFail : public CaptureRobustness, public testing::WithParamInterface<PluginState> {};

TEST_P(WaitsFail, EveryPathOfTheLoopPausesInsteadOfSpinning) {
    const PluginState state = GetParam();
    ASSERT_TRUE(enterState(view(), sim(), state));
    constexpr int kArmed = 1000000;
    p::faults::failWaits(kArmed);
    // Over half a second the loop sleeps through about five pauses; a spin makes thousands of
    // passes. The bounds are generous either way.
    // Ready makes no reader call at all.
    const char* const call =
        state == PluginState::Searching ? "FT_init" : "FT_getConnectedDeviceInfo";
    const int calls = callsDuring(call, 500);
    const int failedWaits = kArmed - p::faults::pendingWaitFailures();
    EXPECT_LE(calls, state == PluginState::Ready ? 0 : 12) << call;
    EXPECT_LE(failedWaits, 30) << "waits tried again at once";
    p::faults::failWaits(0);

    if (state != PluginState::Capturing) {
        sim().setPlugged(true);
        ASSERT_TRUE(host.waitForStatus(SensorPlugged));
        ASSERT_EQ(plugin->startCapture(), Ok);
    }
    sim().placeFinger();
    EXPECT_TRUE(host.waitForFinger(FingerDown));
    EXPECT_EQ(plugin->finalize(), Ok);
}

INSTANTIATE_TEST_SUITE_P(States, WaitsFail,
                         testing::Values(PluginState::Searching, PluginState::Ready,
                                         PluginState::Capturing),
                         [](const testing::TestParamInfo<PluginState>& info) {
                             return std::string(stateName(info.param));
                         });

// ---- Messages on the worker thread --------------------------------------------------------

// Something on the worker thread (a reader library's window, a callback using USER32) gets a
// message posted. The capture wait answers "input" for it: the loop dispatches it, makes its
// presence test, and waits again, instead of being woken by the same message forever.
TEST_F(CaptureRobustness, AMessageQueuedOnTheWorkerIsDispatchedAndCostsOnePass) {
    if (!threadMessagesSupported())
        GTEST_SKIP() << "threads have no message queue on this system";
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Capturing));
    const int dispatchedBefore = dispatchedMessages();
    // Set on the worker, in the finger callback, after the event has been counted.
    static std::atomic<int> posted;
    posted.store(0);
    host.setHook([](CaptureEvent event) {
        if (event == FingerDown)
            posted.store(postMessageToOwnWindow() ? 1 : -1);
    });
    sim().placeFinger();
    ASSERT_TRUE(waitUntil([] { return posted.load() != 0; }));
    ASSERT_EQ(posted.load(), 1) << "could not post a message on the worker thread";
    EXPECT_TRUE(waitUntil([&] { return dispatchedMessages() > dispatchedBefore; }))
        << "the message was never dispatched";
    // Ten waits of 100 ms in a second, give or take; a wait woken by the same message again and
    // again makes thousands of presence tests.
    EXPECT_LE(callsDuring("FT_getConnectedDeviceInfo", 500), 12);
    EXPECT_EQ(dispatchedMessages(), dispatchedBefore + 1);
    EXPECT_EQ(plugin->finalize(), Ok);
}

// A window procedure that the loop's message pump runs on the worker may destroy the plugin,
// as a callback may: the loop ends without touching the object, whether the message is
// dispatched by the capturing wait or by a pause of the idle poll.
class DestroyFromWindowProcedure : public CaptureRobustness,
                                   public testing::WithParamInterface<bool> {};

TEST_P(DestroyFromWindowProcedure, TheLoopEndsAndTouchesNothingFreed) {
    if (!threadMessagesSupported())
        GTEST_SKIP() << "threads have no message queue on this system";
    const bool stopFirst = GetParam();
    const int eventsBefore = p::liveEventCount();
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Capturing));
    static std::atomic<KyCaptureDP*> target;
    static std::atomic<bool> destroyed;
    static std::atomic<int> posted;
    static std::atomic<bool> stop;
    target.store(&plugin->object());
    destroyed.store(false);
    posted.store(0);
    stop.store(stopFirst);
    onOwnWindowMessage([] {
        if (KyCaptureDP* const object = target.exchange(nullptr)) {
            kyCaptureDestroy(object->interfaceView());
            destroyed.store(true);
        }
    });
    host.setHook([](CaptureEvent event) {
        if (event != FingerDown || posted.load() != 0)
            return;
        if (stop.load())
            target.load()->stopCapture("DPFP");
        posted.store(postMessageToOwnWindow() ? 1 : -1);
    });
    sim().placeFinger();
    ASSERT_TRUE(waitUntil([] { return posted.load() != 0; }));
    ASSERT_EQ(posted.load(), 1) << "could not post a message on the worker thread";
    ASSERT_TRUE(waitUntil([] { return destroyed.load(); })) << "the message was never dispatched";
    plugin->release(); // the object is gone; the fixture must not touch it
    onOwnWindowMessage(nullptr);
    host.setHook(nullptr);
    sim().liftFinger();
    EXPECT_TRUE(waitUntil([&] { return sim().idle(); }));
    EXPECT_TRUE(waitUntil([&] { return p::liveEventCount() == eventsBefore; }));
    EXPECT_TRUE(hookThreadEnds(5000)) << "the worker did not end after the window procedure";
}

INSTANTIATE_TEST_SUITE_P(InCaptureOrPause, DestroyFromWindowProcedure, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InThePause" : "InTheCaptureWait");
                         });

} // namespace
} // namespace kycap::test
