// The capture loop driven through the simulated reader library: what the host receives, when,
// and which reader-library calls the loop makes in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Frames.h"
#include "tests/support/PluginTest.h"

namespace kycap::test {
namespace {

using Names = std::vector<std::string>;

// A successful connection attempt, and what releases a connection and the library.
const Names kConnectCalls = {"FT_init",          "FT_getNumDevices", "FT_getDeviceList",
                             "FT_createContext", "FT_connectDevice", "FT_startMonitoringDevice",
                             "FT_setupUIlink"};
const Names kReleaseCalls = {"FT_stopMonitoringDevice", "FT_disconnectDevice", "FT_closeContext",
                             "FT_terminate"};

Names concat(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Names tail(const Names& names, std::size_t from) {
    return from >= names.size() ? Names{} : Names(names.begin() + from, names.end());
}

int occurrences(const Names& names, const std::string& name) {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

std::string joined(const Names& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

class CaptureLoop : public PluginTest {
  protected:
    // Initialised, with the reader connected and reported.
    void connect() {
        ASSERT_EQ(plugin->initialize(), Ok);
        ASSERT_TRUE(host.waitForStatus(SensorPlugged)) << "no SensorPlugged";
    }

    // Connected and capturing.
    void capture(bool withImages = true) {
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_EQ(plugin->startCapture(withImages), Ok);
    }

    // A start is taken up at the idle poll's next look, up to 100 ms later; once a timed-out
    // wait has made its presence test, the loop is in its waits.
    void untilWaiting() {
        const int before = sim().logCount();
        ASSERT_TRUE(waitUntil([&] {
            return occurrences(tail(sim().callNames(), before), "FT_getConnectedDeviceInfo") > 0;
        }));
    }

    // Events of one kind, in order of arrival.
    std::vector<HostEvent> eventsOf(HostEvent::Kind kind) const {
        std::vector<HostEvent> out;
        for (const HostEvent& e : host.events())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
};

TEST_F(CaptureLoop, WithoutAReaderItRetriesAboutEveryTenthOfASecondAndTellsTheHostNothing) {
    sim().setPlugged(false);
    ASSERT_EQ(plugin->initialize(), Ok);
    std::this_thread::sleep_for(milliseconds(1000));

    const Names names = sim().callNames();
    // Whole attempts only: init, count (0), terminate, over and over.
    const std::size_t whole = names.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3) {
        ASSERT_EQ(Names(names.begin() + i, names.begin() + i + 3),
                  (Names{"FT_init", "FT_getNumDevices", "FT_terminate"}))
            << "attempt at log entry " << i << ": " << joined(names);
    }
    const int attempts = occurrences(names, "FT_init");
    // About ten in a second; a loop without its pause would make thousands.
    EXPECT_GE(attempts, 3) << joined(names);
    EXPECT_LE(attempts, 15) << joined(names);
    EXPECT_EQ(host.size(), 0u);
    // The sensor identifier is still empty, so "DPFP" is not yet a sensor of this plugin.
    EXPECT_EQ(plugin->startCapture(), UnknownSensor);
    EXPECT_EQ(plugin->finalize(), Ok);
    EXPECT_TRUE(sim().idle());
}

TEST_F(CaptureLoop, AReaderPresentAtInitializeIsReportedOnceAndSendsNothingBeforeStartCapture) {
    const std::thread::id testThread = std::this_thread::get_id();
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(sim().callNames(), kConnectCalls);

    // A finger now is kept by the reader until capture starts; the idle loop calls nothing.
    const int callsBefore = sim().logCount();
    sim().placeFinger(makeFrame(1));
    sim().liftFinger();
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(sim().logCount(), callsBefore) << joined(tail(sim().callNames(), callsBefore));

    const std::vector<HostEvent> events = host.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, HostEvent::Status);
    EXPECT_EQ(events[0].code, SensorPlugged);
    EXPECT_EQ(events[0].sensor, "DPFP");
    EXPECT_NE(events[0].thread, testThread) << "callbacks come on the worker thread";

    // Capture is not running after SensorPlugged: a second stop finds nothing to stop.
    EXPECT_EQ(plugin->stopCapture(), NotCapturing);
    EXPECT_EQ(plugin->startCapture(), Ok);
    EXPECT_EQ(plugin->startCapture(), AlreadyCapturing);
    EXPECT_TRUE(host.waitForFinger(FingerUp));
}

TEST_F(CaptureLoop, AFingerWhileCapturingGivesFingerDownTheCorrectedImageAndFingerUp) {
    ASSERT_NO_FATAL_FAILURE(capture());
    // Several different frames, so that a stale or half-written image shows.
    const std::uint32_t seeds[] = {11, 12, 13};
    for (std::uint32_t seed : seeds) {
        SCOPED_TRACE("frame seed " + std::to_string(seed));
        host.reset();
        const std::vector<std::uint8_t> frame = makeFrame(seed);
        const std::vector<std::uint8_t> expected = expectedImage(frame);
        sim().placeFinger(frame);
        ASSERT_TRUE(host.waitForImages(1));
        sim().liftFinger();
        ASSERT_TRUE(host.waitForFinger(FingerUp));

        const std::vector<HostEvent> events = host.events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, HostEvent::Finger);
        EXPECT_EQ(events[0].code, FingerDown);
        EXPECT_EQ(events[2].kind, HostEvent::Finger);
        EXPECT_EQ(events[2].code, FingerUp);

        const HostEvent& image = events[1];
        ASSERT_EQ(image.kind, HostEvent::Image);
        EXPECT_EQ(image.sensor, "DPFP");
        EXPECT_EQ(image.width, 355);
        EXPECT_EQ(image.height, 390);
        EXPECT_EQ(image.xDpi, 500);
        EXPECT_EQ(image.yDpi, 500);
        EXPECT_EQ(image.pixelsAddress, plugin->object().correctedImage())
            << "the plugin's own corrected image buffer";
        ASSERT_EQ(image.pixels.size(), expected.size());
        EXPECT_TRUE(image.pixels == expected) << "image differs from the corrected frame";
        for (const HostEvent& e : events)
            EXPECT_EQ(e.thread, events[0].thread) << "every callback on the one worker thread";
    }

    // The acquisition as the reader library saw it: the connection's context, mode 2, and the
    // buffer size the device record announced, with distinct out-addresses.
    const std::vector<SimCall> log = sim().calls();
    std::uint64_t context = 0;
    int acquisitions = 0;
    for (const SimCall& call : log) {
        if (call.name == "FT_connectDevice")
            context = call.args[0];
        if (call.name != "FT_acquireImage")
            continue;
        ++acquisitions;
        EXPECT_EQ(call.args[0], context);
        EXPECT_EQ(call.args[1], 2u);
        EXPECT_NE(call.args[3], 0u);
        EXPECT_NE(call.args[4], call.args[5]);
    }
    EXPECT_EQ(acquisitions, 3);
}

TEST_F(CaptureLoop, CapturingWithoutReaderEventsMakesAPresenceTestAtEveryTimeout) {
    ASSERT_NO_FATAL_FAILURE(capture());
    ASSERT_NO_FATAL_FAILURE(untilWaiting());
    const int callsBefore = sim().logCount();
    std::this_thread::sleep_for(milliseconds(1000));
    const Names calls = tail(sim().callNames(), callsBefore);
    // Nothing but presence tests, about ten a second: one per timed-out wait, not a spin.
    EXPECT_EQ(occurrences(calls, "FT_getConnectedDeviceInfo"), static_cast<int>(calls.size()))
        << joined(calls);
    EXPECT_GE(calls.size(), 3u);
    EXPECT_LE(calls.size(), 15u);
    EXPECT_EQ(host.size(), 1u) << "no host event without a reader event";
}

TEST_F(CaptureLoop, SlotsSignalledTogetherComeOnePerPassInSlotOrder) {
    ASSERT_NO_FATAL_FAILURE(capture());
    sim().placeFinger(makeFrame(21));
    ASSERT_TRUE(host.waitForImages(1));
    sim().liftFinger();
    ASSERT_TRUE(host.waitForFinger(FingerUp));
    host.reset();
    const int callsBefore = sim().logCount();

    // While the worker is inside the FingerDown callback, every slot is signalled at once, the
    // highest first. The loop must take them one per pass, lowest slot first.
    std::atomic<bool> signalled{false};
    host.onFingerHook([&](const HostEvent& e) {
        if (e.code == FingerDown && !signalled.exchange(true)) {
            for (int slot = 3; slot >= 0; --slot)
                EXPECT_TRUE(sim().signalSlot(slot));
        }
    });
    ASSERT_TRUE(sim().signalSlot(0));
    ASSERT_TRUE(host.waitForFinger(FingerUp));
    ASSERT_TRUE(waitUntil([&] {
        return occurrences(tail(sim().callNames(), callsBefore), "FT_getConnectedDeviceInfo") > 0;
    }));

    std::vector<std::pair<HostEvent::Kind, int>> order;
    for (const HostEvent& e : host.events())
        order.emplace_back(e.kind, e.code);
    const std::vector<std::pair<HostEvent::Kind, int>> expected = {{HostEvent::Finger, FingerDown},
                                                                   {HostEvent::Finger, FingerDown},
                                                                   {HostEvent::Image, 0},
                                                                   {HostEvent::Finger, FingerUp}};
    EXPECT_EQ(order, expected);

    // Slot 1 led to the one acquisition, and only after it did slot 3 lead to a presence test.
    const Names calls = tail(sim().callNames(), callsBefore);
    EXPECT_EQ(occurrences(calls, "FT_acquireImage"), 1) << joined(calls);
    const auto acquire = std::find(calls.begin(), calls.end(), "FT_acquireImage");
    const auto presence = std::find(calls.begin(), calls.end(), "FT_getConnectedDeviceInfo");
    EXPECT_LT(acquire, presence) << joined(calls);
}

TEST_F(CaptureLoop, ReaderEventsWhileIdleArriveInSlotOrderRightAfterStartCapture) {
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::vector<std::uint8_t> frame = makeFrame(31);
    sim().liftFinger(); // slot 2 first, to show that slot order, not signal order, decides
    sim().placeFinger(frame);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(host.size(), 1u) << "only SensorPlugged while not capturing";

    const Clock::time_point started = Clock::now();
    ASSERT_EQ(plugin->startCapture(), Ok);
    ASSERT_TRUE(host.waitForFinger(FingerUp));
    const std::vector<HostEvent> events = host.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].kind, HostEvent::Finger);
    EXPECT_EQ(events[1].code, FingerDown);
    ASSERT_EQ(events[2].kind, HostEvent::Image);
    EXPECT_TRUE(events[2].pixels == expectedImage(frame));
    EXPECT_EQ(events[3].code, FingerUp);
    // "Right after": at the idle poll's next look, not at the end of its three seconds.
    EXPECT_LT(events[3].at - started, std::chrono::milliseconds(2000));
}

TEST_F(CaptureLoop, WithoutAnImageCallbackFramesAreStillFetchedButNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(capture(false));
    const std::uint64_t deliveredBefore = sim().framesDelivered();
    for (std::uint32_t seed = 0; seed < 3; ++seed) {
        sim().placeFinger(makeFrame(seed));
        ASSERT_TRUE(host.waitForFinger(FingerDown, static_cast<int>(seed) + 1));
        ASSERT_TRUE(waitUntil([&] {
            return sim().framesDelivered() >= deliveredBefore + seed + 1;
        })) << "slot 1 must still lead to FT_acquireImage";
        sim().liftFinger();
        ASSERT_TRUE(host.waitForFinger(FingerUp, static_cast<int>(seed) + 1));
    }
    EXPECT_EQ(host.imageCount(), 0);
    EXPECT_EQ(host.imagesSeen(), 0u);
}

TEST_F(CaptureLoop, AReaderPulledWhileCapturingIsReportedReconnectedAndNeedsAFreshStart) {
    ASSERT_NO_FATAL_FAILURE(capture());
    const int callsBefore = sim().logCount();
    const Clock::time_point pulled = Clock::now();
    sim().setPlugged(false);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    EXPECT_LT(eventsOf(HostEvent::Status).back().at - pulled, std::chrono::milliseconds(2000));
    EXPECT_EQ(eventsOf(HostEvent::Status).back().sensor, "DPFP");

    // Lost: capture still marked as running, the identifier kept; the reader released.
    EXPECT_EQ(plugin->startCapture(), AlreadyCapturing);
    EXPECT_TRUE(waitUntil([&] { return sim().idle(); }));
    ASSERT_TRUE(waitUntil([&] { return sim().logCount() > callsBefore + 8; }));
    const Names calls = tail(sim().callNames(), callsBefore);
    const auto presence = std::find(calls.begin(), calls.end(), "FT_getConnectedDeviceInfo");
    ASSERT_NE(presence, calls.end());
    // Timeouts before the pull each made a presence test; the failing one is the last of them.
    const auto lastPresence =
        std::find(calls.rbegin(), calls.rend(), "FT_getConnectedDeviceInfo").base() - 1;
    const Names afterRemoval(lastPresence + 1, calls.end());
    ASSERT_GE(afterRemoval.size(), kReleaseCalls.size() + 3);
    EXPECT_EQ(Names(afterRemoval.begin(), afterRemoval.begin() + 7),
              concat({kReleaseCalls, {"FT_init", "FT_getNumDevices", "FT_terminate"}}))
        << joined(calls);

    // Back again: SensorPlugged with capture cleared; images only after a new start.
    sim().setPlugged(true);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged, 2));
    EXPECT_EQ(plugin->stopCapture(), NotCapturing);
    const std::vector<std::uint8_t> frame = makeFrame(41);
    sim().placeFinger(frame);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(host.imageCount(), 0);
    EXPECT_EQ(host.fingerCount(FingerDown), 0);
    ASSERT_EQ(plugin->startCapture(), Ok);
    ASSERT_TRUE(host.waitForImages(1));
    EXPECT_TRUE(eventsOf(HostEvent::Image).back().pixels == expectedImage(frame));
    EXPECT_EQ(host.statusCount(SensorUnplugged), 1);
}

TEST_F(CaptureLoop, StopCaptureWhileLostLeavesTheLoopSearchingAndTheNextPlugNeedsAFreshStart) {
    ASSERT_NO_FATAL_FAILURE(capture());
    sim().setPlugged(false);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    // Lost: capture still marked as running, with no wake event to signal.
    EXPECT_EQ(plugin->stopCapture(), Ok);
    EXPECT_EQ(plugin->stopCapture(), NotCapturing);
    sim().setPlugged(true);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged, 2));
    EXPECT_EQ(plugin->stopCapture(), NotCapturing);
    const std::vector<std::uint8_t> frame = makeFrame(42);
    sim().placeFinger(frame);
    ASSERT_EQ(plugin->startCapture(), Ok);
    ASSERT_TRUE(host.waitForImages(1));
    EXPECT_TRUE(eventsOf(HostEvent::Image).back().pixels == expectedImage(frame));
}

TEST_F(CaptureLoop, AStopWhoseWakeFindsTheReaderGoneLeavesTheLoopSearching) {
    ASSERT_NO_FATAL_FAILURE(capture());
    ASSERT_NO_FATAL_FAILURE(untilWaiting());
    // Pulled and stopped together: the woken wait's presence test is the one that notices.
    sim().setPlugged(false);
    ASSERT_EQ(plugin->stopCapture(), Ok);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    EXPECT_EQ(plugin->stopCapture(), NotCapturing) << "Searching, not Lost";
    EXPECT_TRUE(waitUntil([&] { return sim().idle(); }));

    // The loop looks for the reader again after its idle poll, and a start is not needed.
    sim().setPlugged(true);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged, 2, milliseconds(8000)));
    ASSERT_EQ(plugin->startCapture(), Ok);
    sim().placeFinger(makeFrame(43));
    EXPECT_TRUE(host.waitForImages(1));
}

TEST_F(CaptureLoop, AReaderPulledWhileIdleIsNoticedOnlyAfterTheNextStartCapture) {
    ASSERT_NO_FATAL_FAILURE(connect());
    const int callsBefore = sim().logCount();
    sim().setPlugged(false);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(host.size(), 1u);
    EXPECT_EQ(sim().logCount(), callsBefore) << "the idle loop does not look at the reader";

    ASSERT_EQ(plugin->startCapture(), Ok);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    sim().setPlugged(true);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged, 2));
    EXPECT_EQ(plugin->startCapture(), Ok);
}

TEST_F(CaptureLoop, StopCaptureEndsTheWaitAndLeavesTheLoopIdle) {
    ASSERT_NO_FATAL_FAILURE(capture());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(untilWaiting());
        std::this_thread::sleep_for(milliseconds(30)); // inside a wait
        const int callsBefore = sim().logCount();
        const Clock::time_point stopped = Clock::now();
        ASSERT_EQ(plugin->stopCapture(), Ok);
        EXPECT_EQ(plugin->stopCapture(), NotCapturing);
        // The woken wait makes its presence test, then the loop rests without reader calls.
        ASSERT_TRUE(waitUntil([&] { return sim().logCount() > callsBefore; }));
        EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(2000));
        EXPECT_EQ(tail(sim().callNames(), callsBefore), Names{"FT_getConnectedDeviceInfo"});
        const int callsIdle = sim().logCount();
        const int eventsIdle = static_cast<int>(host.size());
        sim().signalSlot(0);
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(sim().logCount(), callsIdle) << joined(tail(sim().callNames(), callsIdle));
        EXPECT_EQ(static_cast<int>(host.size()), eventsIdle);

        // The finger signalled meanwhile arrives once capture runs again.
        ASSERT_EQ(plugin->startCapture(), Ok);
        ASSERT_TRUE(host.waitForFinger(FingerDown, round + 1));
    }
}

TEST_F(CaptureLoop, FinalizeWhileCapturingEndsTheLoopAndClosesTheReaderSilently) {
    ASSERT_NO_FATAL_FAILURE(capture());
    std::atomic<bool> streaming{true};
    std::thread streamer([&] {
        for (std::uint32_t seed = 0; streaming.load(); ++seed) {
            sim().placeFinger(makeFrame(seed % 4));
            std::this_thread::sleep_for(milliseconds(3));
            sim().liftFinger();
            std::this_thread::sleep_for(milliseconds(3));
        }
    });
    ASSERT_TRUE(host.waitForImages(3));

    const Clock::time_point begun = Clock::now();
    ASSERT_EQ(plugin->finalize(), Ok);
    EXPECT_LT(Clock::now() - begun, std::chrono::milliseconds(2000));
    const std::size_t eventsAtReturn = host.size();
    const Names callsAtReturn = sim().callNames();
    EXPECT_TRUE(sim().idle()) << "the reader is closed and the library shut down by then";

    std::this_thread::sleep_for(milliseconds(300));
    streaming.store(false);
    streamer.join();
    EXPECT_EQ(host.size(), eventsAtReturn) << "a callback after finalize returned";
    EXPECT_EQ(host.statusCount(SensorUnplugged), 0);
    ASSERT_GE(callsAtReturn.size(), kReleaseCalls.size());
    EXPECT_EQ(tail(callsAtReturn, callsAtReturn.size() - kReleaseCalls.size()), kReleaseCalls);
    EXPECT_EQ(sim().callNames(), callsAtReturn) << "a reader call after finalize returned";

    EXPECT_EQ(plugin->finalize(), NotInitialized);
    EXPECT_EQ(plugin->startCapture(), NotInitialized);
}

TEST_F(CaptureLoop, ALinkTheReaderRefusesIsClosedAndRetriedForAsLongAsItRefuses) {
    sim().failNext("FT_setupUIlink", 7, -1);
    ASSERT_EQ(plugin->initialize(), Ok);
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(host.size(), 0u);

    const Names cycle = concat({kConnectCalls, kReleaseCalls});
    const Names names = sim().callNames();
    const std::size_t whole = names.size() / cycle.size() * cycle.size();
    EXPECT_GE(whole / cycle.size(), 3u) << joined(names);
    for (std::size_t i = 0; i < whole; i += cycle.size())
        ASSERT_EQ(Names(names.begin() + i, names.begin() + i + cycle.size()), cycle)
            << "attempt at log entry " << i;
    EXPECT_LE(sim().openContexts(), 1) << "every refused link is closed";

    sim().clearFault("FT_setupUIlink");
    ASSERT_TRUE(host.waitForStatus(SensorPlugged));
    EXPECT_EQ(plugin->startCapture(), Ok);
}

// Each connection step failing once: the failed attempt's calls, then a full connection.
struct StepFault {
    const char* function; // null: the device count is 0 for one attempt
    Names failedAttempt;
};

class CaptureLoopCallOrder : public CaptureLoop, public ::testing::WithParamInterface<StepFault> {};

TEST_P(CaptureLoopCallOrder, AFailedStepIsUndoneInOrderAndTheNextAttemptConnects) {
    const StepFault& fault = GetParam();
    if (fault.function)
        sim().failNext(fault.function, 0x5A5A, 1);
    else
        sim().setDeviceCount(0);
    ASSERT_EQ(plugin->initialize(), Ok);
    if (!fault.function) {
        ASSERT_TRUE(waitUntil([&] { return sim().logCount() >= 3; }));
        std::this_thread::sleep_for(milliseconds(20));
        sim().setDeviceCount(1);
    }
    ASSERT_TRUE(host.waitForStatus(SensorPlugged));
    const Names names = sim().callNames();
    // With a count of 0 the attempt may repeat before the count comes back.
    Names expected;
    while (expected.size() + kConnectCalls.size() < names.size())
        expected.insert(expected.end(), fault.failedAttempt.begin(), fault.failedAttempt.end());
    expected.insert(expected.end(), kConnectCalls.begin(), kConnectCalls.end());
    EXPECT_EQ(joined(names), joined(expected));
    EXPECT_EQ(sim().openContexts(), 1);
    EXPECT_EQ(sim().initDepth(), 1);
}

const Names kFirstThree = {"FT_init", "FT_getNumDevices", "FT_getDeviceList"};

INSTANTIATE_TEST_SUITE_P(
    EachStep, CaptureLoopCallOrder,
    ::testing::Values(
        StepFault{"FT_init", {"FT_init"}},
        StepFault{"FT_getNumDevices", {"FT_init", "FT_getNumDevices", "FT_terminate"}},
        StepFault{nullptr, {"FT_init", "FT_getNumDevices", "FT_terminate"}},
        StepFault{"FT_getDeviceList", concat({kFirstThree, {"FT_terminate"}})},
        StepFault{"FT_createContext", concat({kFirstThree, {"FT_createContext", "FT_terminate"}})},
        StepFault{"FT_connectDevice",
                  concat({kFirstThree, {"FT_createContext", "FT_connectDevice"}, kReleaseCalls})},
        StepFault{"FT_startMonitoringDevice",
                  concat({kFirstThree,
                          {"FT_createContext", "FT_connectDevice", "FT_startMonitoringDevice"},
                          kReleaseCalls})},
        StepFault{"FT_setupUIlink", concat({kConnectCalls, kReleaseCalls})}),
    [](const ::testing::TestParamInfo<StepFault>& info) {
        return std::string(info.param.function ? info.param.function : "NoDevice");
    });

TEST_F(CaptureLoop, OneConnectionUsesOneContextAndPassesTheFixedArguments) {
    ASSERT_NO_FATAL_FAILURE(capture());
    sim().placeFinger(makeFrame(61));
    ASSERT_TRUE(host.waitForImages(1));
    sim().setPlugged(false);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    ASSERT_TRUE(waitUntil([&] { return sim().idle(); }));

    std::uint64_t context = 0, deviceRecord = 0;
    for (const SimCall& call : sim().calls()) {
        SCOPED_TRACE(call.name);
        if (call.name == "FT_getDeviceList") {
            EXPECT_EQ(call.args[0], 1u);
            deviceRecord = call.args[1];
        }
        if (call.name == "FT_getConnectedDeviceInfo") {
            EXPECT_NE(call.args[1], 0u);
            EXPECT_NE(call.args[1], deviceRecord) << "a second record, not the device list's";
        }
        if (call.name == "FT_createContext") {
            EXPECT_NE(call.args[0], 0u) << "the address of the context";
            continue;
        }
        if (call.name == "FT_connectDevice") {
            context = call.args[0];
            EXPECT_EQ(call.args[2], 2u) << "connection mode";
        }
        if (call.name == "FT_setupUIlink") {
            EXPECT_EQ(call.args[2], reinterpret_cast<std::uintptr_t>(&plugin->object()))
                << "the plugin object, as the display callbacks' context";
        }
        static const Names withContext = {"FT_connectDevice",
                                          "FT_startMonitoringDevice",
                                          "FT_setupUIlink",
                                          "FT_acquireImage",
                                          "FT_getConnectedDeviceInfo",
                                          "FT_stopMonitoringDevice",
                                          "FT_disconnectDevice",
                                          "FT_closeContext"};
        if (std::find(withContext.begin(), withContext.end(), call.name) != withContext.end()) {
            EXPECT_NE(context, 0u);
            EXPECT_EQ(call.args[0], context);
        }
    }
}

TEST_F(CaptureLoop, TheDisplayLinkDescribesTheFrameAndEachConnectionGetsAFreshBuffer) {
    ASSERT_NO_FATAL_FAILURE(connect());
    std::array<std::uint32_t, 7> words{};
    ASSERT_TRUE(sim().displayGeometry(words));
    const std::uint32_t expected[7] = {384, 289, 0, 32, 200, 0, 110976};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(words[i], expected[i]) << "geometry word " << i << " (byte " << 12 + 4 * i << ")";

    // The zero fill is seen only where the library does not draw into the buffer itself (the
    // realistic profile's live view does, from a thread of its own).
    const bool libraryDraws = sim().realistic();
    const std::uint8_t* first = sim().fetchDisplayBuffer();
    ASSERT_NE(first, nullptr);
    if (!libraryDraws) {
        EXPECT_TRUE(std::all_of(first, first + 110976, [](std::uint8_t b) { return b == 0; }));
        // The reader library may draw into it; the next connection must not inherit that.
        std::fill(const_cast<std::uint8_t*>(first), const_cast<std::uint8_t*>(first) + 110976,
                  0xA5);
    }

    ASSERT_EQ(plugin->startCapture(), Ok);
    sim().setPlugged(false);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    sim().setPlugged(true);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged, 2));
    const std::uint8_t* second = sim().fetchDisplayBuffer();
    ASSERT_NE(second, nullptr);
    if (!libraryDraws) {
        EXPECT_TRUE(std::all_of(second, second + 110976, [](std::uint8_t b) { return b == 0; }));
    }
    ASSERT_TRUE(sim().displayGeometry(words));
    EXPECT_EQ(words[0], 384u);
    EXPECT_EQ(words[6], 110976u);
    // The reader library keeps the link's address: it is the same record at every connection.
    std::vector<std::uint64_t> links;
    for (const SimCall& call : sim().calls())
        if (call.name == "FT_setupUIlink")
            links.push_back(call.args[1]);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], links[1]);

    ASSERT_EQ(plugin->finalize(), Ok);
    EXPECT_EQ(sim().fetchDisplayBuffer(), nullptr) << "no raw display buffer once the loop ended";
}

TEST_F(CaptureLoop, FinalizeRightAfterInitializeEndsWithoutAReaderCallOrAnEvent) {
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(plugin->initialize(), Ok);
        ASSERT_EQ(plugin->finalize(), Ok);
        EXPECT_TRUE(sim().idle());
    }
    // Some of those loops may have got as far as a connection; none may be left open.
    const Names names = sim().callNames();
    EXPECT_EQ(occurrences(names, "FT_init"), occurrences(names, "FT_terminate"));
    EXPECT_EQ(host.statusCount(SensorUnplugged), 0);
}

} // namespace
} // namespace kycap::test
