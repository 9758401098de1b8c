// The capture loop against a reader library that fails, answers oddly, or runs out of memory,
// and a host that destroys the plugin from inside its own callbacks. Whatever happens, the
// plugin must not crash, must not read outside its buffers, must keep going and must connect
// again once the fault is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocationHooks.h"
#include "tests/support/Frames.h"
#include "tests/support/PluginTest.h"

namespace kycap::test {
namespace {

using Names = std::vector<std::string>;

constexpr std::uint32_t kFaultStatus = 0x1234;
constexpr std::int32_t kForGood = -1;

int occurrences(const Names& names, const std::string& name) {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

class CaptureFaults : public PluginTest {
  protected:
    // One finger on the reader while capturing: FingerDown, then the image, then FingerUp.
    // Answers whether the image came and was the corrected frame.
    bool fingerGivesImage(std::uint32_t seed) {
        const int imagesBefore = host.imageCount();
        const int upsBefore = host.fingerCount(FingerUp);
        const std::vector<std::uint8_t> frame = makeFrame(seed);
        sim().placeFinger(frame);
        const bool got = host.waitForImages(imagesBefore + 1);
        sim().liftFinger();
        EXPECT_TRUE(host.waitForFinger(FingerUp, upsBefore + 1)) << "FingerUp after seed " << seed;
        if (!got)
            return false;
        std::vector<HostEvent> images;
        for (const HostEvent& e : host.events())
            if (e.kind == HostEvent::Image)
                images.push_back(e);
        return images.back().pixels == expectedImage(frame);
    }

    // One finger whose frame must be dropped: finger events, but no image callback at all.
    void fingerGivesNoImage(std::uint32_t seed) {
        const std::uint64_t imagesBefore = host.imagesSeen();
        const int upsBefore = host.fingerCount(FingerUp);
        sim().placeFinger(makeFrame(seed));
        sim().liftFinger();
        ASSERT_TRUE(host.waitForFinger(FingerUp, upsBefore + 1));
        EXPECT_EQ(host.imagesSeen(), imagesBefore) << "a dropped frame reached the host";
    }

    // The acquisition buffer size the plugin passed at its last FT_acquireImage.
    std::int64_t bufferSize() const {
        std::int64_t size = -1;
        for (const SimCall& call : sim().calls())
            if (call.name == "FT_acquireImage")
                size = static_cast<std::int64_t>(call.args[2]);
        EXPECT_GE(size, 0) << "no acquisition yet";
        return size;
    }

    // Capturing on a freshly (re)connected reader.
    void startCaptureAfterPlug(int plugs) {
        ASSERT_TRUE(host.waitForStatus(SensorPlugged, plugs)) << "no SensorPlugged #" << plugs;
        ASSERT_EQ(plugin->startCapture(), Ok);
    }
};

// ---- Reader functions failing -------------------------------------------------------------

// Connection steps: failing once, the next attempt connects; failing for good, attempts go on
// quietly for as long as the fault lasts, each one cleaned up; then they connect.
class ConnectionStepFault : public CaptureFaults,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(ConnectionStepFault, FailingOnceOrForGoodOnlyDelaysTheConnection) {
    const char* function = GetParam();
    const int eventsBefore = platform::liveEventCount();

    // Once, at the first connection.
    sim().failNext(function, kFaultStatus, 1);
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));
    EXPECT_TRUE(fingerGivesImage(1));

    // For good, at the reconnection after a pull. The fault is in place before the pull: the
    // loop's next attempt starts as soon as it has reported the removal. None of these steps is
    // on the path that notices the removal.
    sim().failNext(function, kFaultStatus, kForGood);
    sim().setPlugged(false);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    const int callsBefore = sim().logCount();
    sim().setPlugged(true);
    std::this_thread::sleep_for(milliseconds(800));
    EXPECT_EQ(host.statusCount(SensorPlugged), 1) << "connected through a failing " << function;
    const Names calls = sim().callNames();
    const Names since(calls.begin() + std::min<std::size_t>(calls.size(), callsBefore),
                      calls.end());
    EXPECT_GE(occurrences(since, "FT_init"), 3) << "attempts must go on";
    EXPECT_LE(sim().openContexts(), 1) << "failed attempts are closed";
    EXPECT_LE(platform::liveEventCount(), eventsBefore + 5) << "failed attempts leak events";

    sim().clearFault(function);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(2));
    EXPECT_TRUE(fingerGivesImage(2));
    ASSERT_EQ(plugin->finalize(), Ok);
    EXPECT_TRUE(sim().idle());
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);
}

INSTANTIATE_TEST_SUITE_P(EachStep, ConnectionStepFault,
                         ::testing::Values("FT_init", "FT_getNumDevices", "FT_getDeviceList",
                                           "FT_createContext", "FT_connectDevice",
                                           "FT_startMonitoringDevice", "FT_setupUIlink"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(CaptureFaults, AFailedAcquisitionDropsThatImageOnly) {
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));

    sim().failNext("FT_acquireImage", kFaultStatus, 1);
    ASSERT_NO_FATAL_FAILURE(fingerGivesNoImage(1));
    EXPECT_TRUE(fingerGivesImage(2));

    sim().failNext("FT_acquireImage", kFaultStatus, kForGood);
    for (std::uint32_t seed = 3; seed < 6; ++seed)
        ASSERT_NO_FATAL_FAILURE(fingerGivesNoImage(seed));
    EXPECT_EQ(host.statusCount(SensorUnplugged), 0) << "a failed acquisition is no removal";
    sim().clearFault("FT_acquireImage");
    EXPECT_TRUE(fingerGivesImage(6));
}

TEST_F(CaptureFaults, AFailingPresenceTestIsARemovalAndTheReaderIsConnectedAgain) {
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));

    sim().failNext("FT_getConnectedDeviceInfo", kFaultStatus, 1);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged, 1));
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(2));
    EXPECT_TRUE(fingerGivesImage(1));

    // For good: every capture ends in a removal at its first presence test, and the loop
    // reconnects each time.
    sim().failNext("FT_getConnectedDeviceInfo", kFaultStatus, kForGood);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged, 2));
    for (int plugs = 3; plugs < 6; ++plugs) {
        ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(plugs));
        ASSERT_TRUE(host.waitForStatus(SensorUnplugged, plugs));
    }
    sim().clearFault("FT_getConnectedDeviceInfo");
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(6));
    EXPECT_TRUE(fingerGivesImage(2));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(host.statusCount(SensorUnplugged), 5);
}

// Release calls: their answers are ignored wherever the loop makes them (after failed
// attempts, at a removal and at the end).
class ReleaseStepFault : public CaptureFaults,
                         public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(ReleaseStepFault, FailingReleaseCallsAreIgnoredEverywhere) {
    const char* function = GetParam().first;
    const int count = GetParam().second;
    sim().failNext(function, kFaultStatus, count);
    sim().setPlugged(false); // a few failed attempts first, each ending in FT_terminate
    ASSERT_EQ(plugin->initialize(), Ok);
    std::this_thread::sleep_for(milliseconds(300));
    // Then one that fails after connecting, so that close meets the fault too.
    sim().failNext("FT_setupUIlink", kFaultStatus, 1);
    sim().setPlugged(true);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));
    EXPECT_TRUE(fingerGivesImage(1));

    sim().setPlugged(false);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    sim().setPlugged(true);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(2));
    EXPECT_TRUE(fingerGivesImage(2));

    const Clock::time_point begun = Clock::now();
    EXPECT_EQ(plugin->finalize(), Ok);
    EXPECT_LT(Clock::now() - begun, std::chrono::milliseconds(2000));
    const Names calls = sim().callNames();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "FT_terminate") << "the end still shuts the library down";
}

INSTANTIATE_TEST_SUITE_P(EachCall, ReleaseStepFault,
                         ::testing::Values(std::make_pair("FT_stopMonitoringDevice", 1),
                                           std::make_pair("FT_stopMonitoringDevice", kForGood),
                                           std::make_pair("FT_disconnectDevice", 1),
                                           std::make_pair("FT_disconnectDevice", kForGood),
                                           std::make_pair("FT_closeContext", 1),
                                           std::make_pair("FT_closeContext", kForGood),
                                           std::make_pair("FT_terminate", 1),
                                           std::make_pair("FT_terminate", kForGood)),
                         [](const ::testing::TestParamInfo<std::pair<const char*, int>>& info) {
                             return std::string(info.param.first) +
                                    (info.param.second == 1 ? "_Once" : "_ForGood");
                         });

// ---- Odd answers ----------------------------------------------------------------------------

TEST_F(CaptureFaults, ADeviceCountOfZeroIsNoReaderAndAHugeOneIsStillOneReader) {
    sim().setDeviceCount(0);
    ASSERT_EQ(plugin->initialize(), Ok);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(host.size(), 0u);
    EXPECT_EQ(occurrences(sim().callNames(), "FT_getDeviceList"), 0);

    sim().setDeviceCount(0xFFFFFFFFu);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));
    EXPECT_TRUE(fingerGivesImage(1));
}

// Acquired lengths that cannot frame an image inside the buffer: the frame is dropped without
// a host call (and, under AddressSanitizer, without a read outside the buffer).
class OddAcquiredLength : public CaptureFaults,
                          public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(OddAcquiredLength, IsDroppedWithoutAHostCallAndCaptureGoesOn) {
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));
    ASSERT_TRUE(fingerGivesImage(100));
    std::int64_t length = GetParam();
    if (length == -2) // one past the buffer the device record announced
        length = bufferSize() + 1;
    sim().setAcquiredLength(length);
    for (std::uint32_t seed = 0; seed < 3; ++seed)
        ASSERT_NO_FATAL_FAILURE(fingerGivesNoImage(seed));
    EXPECT_EQ(host.statusCount(SensorUnplugged), 0);
    sim().setAcquiredLength(-1);
    EXPECT_TRUE(fingerGivesImage(9));
}

INSTANTIATE_TEST_SUITE_P(Lengths, OddAcquiredLength,
                         ::testing::Values(std::int64_t{0}, std::int64_t{110975}, std::int64_t{-2},
                                           std::int64_t{0xFFFFFFFF}),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                             switch (info.param) {
                             case 0:
                                 return std::string("Zero");
                             case 110975:
                                 return std::string("OneShortOfAFrame");
                             case -2:
                                 return std::string("BeyondTheBuffer");
                             default:
                                 return std::string("AllOnes");
                             }
                         });

// Buffer sizes a device record may announce: none that holds a frame gives an image, and
// none makes the plugin stop.
class OddBufferSize : public CaptureFaults, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(OddBufferSize, NoFrameIsTakenFromABufferTooSmallForIt) {
    sim().setBufferSize(GetParam());
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));
    for (std::uint32_t seed = 0; seed < 2; ++seed)
        ASSERT_NO_FATAL_FAILURE(fingerGivesNoImage(seed));
    // Even a reader that claims a whole frame in that buffer is not believed.
    sim().setAcquiredLength(110976);
    ASSERT_NO_FATAL_FAILURE(fingerGivesNoImage(7));
    sim().setAcquiredLength(-1);

    // The next connection reads the size afresh.
    sim().setBufferSize(-1);
    sim().setPlugged(false);
    ASSERT_TRUE(host.waitForStatus(SensorUnplugged));
    sim().setPlugged(true);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(2));
    EXPECT_TRUE(fingerGivesImage(3));
}

INSTANTIATE_TEST_SUITE_P(Sizes, OddBufferSize,
                         ::testing::Values(std::int64_t{0}, std::int64_t{1000},
                                           std::int64_t{110975}),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                             return "Size" + std::to_string(info.param);
                         });

TEST_F(CaptureFaults, AFrameAtEitherEndOfTheBufferIsTakenFromTheEndOfTheReportedLength) {
    // The smallest and the largest length that still frame an image inside the buffer.
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));
    ASSERT_TRUE(fingerGivesImage(100));
    for (std::int64_t length : {std::int64_t{110976}, bufferSize()}) {
        SCOPED_TRACE("acquired length " + std::to_string(length));
        sim().setAcquiredLength(length);
        EXPECT_TRUE(fingerGivesImage(static_cast<std::uint32_t>(length)));
    }
}

TEST_F(CaptureFaults, AnAcquisitionBufferThatCannotBeHadIsAFailedAttempt) {
    // Four gigabytes less one: more than a 32-bit process can have, and on 64-bit Linux an
    // allocation that either fails or is never touched beyond the frame.
    sim().setBufferSize(0xFFFFFFFF);
    ASSERT_EQ(plugin->initialize(), Ok);
    // Either the buffer is had and the reader connects, or attempts fail and go on.
    ASSERT_TRUE(waitUntil([&] {
        return host.statusCount(SensorPlugged) > 0 ||
               occurrences(sim().callNames(), "FT_init") >= 3;
    }));
    if (host.statusCount(SensorPlugged) == 0) {
        // Refused: attempts go on, each cleaned up.
        EXPECT_EQ(occurrences(sim().callNames(), "FT_setupUIlink"), 0);
        EXPECT_LE(sim().openContexts(), 1);
        sim().setBufferSize(-1);
        ASSERT_NO_FATAL_FAILURE(startCaptureAfterPlug(1));
    } else {
        ASSERT_EQ(plugin->startCapture(), Ok);
    }
    EXPECT_TRUE(fingerGivesImage(4));
}

// ---- Memory that cannot be had --------------------------------------------------------------

// Set and read on the worker, inside the status callback, where the reconnection begins.
struct AllocationProbe {
    std::atomic<std::uint64_t> failNth{0}; // 0: count only
    std::atomic<std::uint64_t> atUnplugged{0}, atPlugged{0};
    std::atomic<int> plugsSeen{0}; // moves after atPlugged, once the hook is done
};

TEST_F(CaptureFaults, ABufferAllocationThatFailsTakesTheFailedAttemptPath) {
    if (!allocationHooksActive())
        GTEST_SKIP() << allocationHooksInactiveReason();
    // The reconnection after a pull starts in the SensorUnplugged callback: the hook plugs the
    // reader back and arms the failure there, on the worker, while the test thread only polls
    // (which allocates nothing). A dry run counts the allocations from there to SensorPlugged:
    // the last is the plugin's acquisition buffer (what the reader library allocates for a
    // connection comes before it, where the reader library's allocations reach these hooks at
    // all; the raw display buffer is made once per run, at the first connection, and kept).
    static AllocationProbe probe;
    probe.failNth.store(0);
    probe.plugsSeen.store(0);
    host.reserveEvents(256);
    host.onStatusHook([p = &probe, s = &sim()](const HostEvent& e) {
        if (e.code == SensorUnplugged) {
            s->setPlugged(true);
            p->atUnplugged.store(allocationCount());
            if (const std::uint64_t n = p->failNth.load())
                failNthAllocationFromNow(n);
        } else {
            p->atPlugged.store(allocationCount());
            p->plugsSeen.fetch_add(1);
        }
    });
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged));
    // Give the reader library's call log room, so that it does not grow in the armed window.
    ASSERT_EQ(plugin->startCapture(), Ok);
    for (std::uint32_t seed = 0; seed < 40; ++seed)
        ASSERT_TRUE(fingerGivesImage(seed));

    const auto reconnect = [&](std::uint64_t failNth) {
        const int plugs = probe.plugsSeen.load();
        probe.failNth.store(failNth);
        sim().clearLog();
        EXPECT_EQ(plugin->startCapture(), plugs == 1 ? AlreadyCapturing : Ok);
        sim().setPlugged(false);
        const Clock::time_point deadline = Clock::now() + kTimeout;
        while (probe.plugsSeen.load() <= plugs && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(2));
        failNthAllocationFromNow(0);
        probe.failNth.store(0);
        return probe.plugsSeen.load() > plugs;
    };

    ASSERT_TRUE(reconnect(0));
    const std::uint64_t perConnection = probe.atPlugged.load() - probe.atUnplugged.load();
    ASSERT_GE(perConnection, 1u) << "the acquisition buffer at least";
    for (std::uint64_t n : {perConnection}) {
        SCOPED_TRACE("failing allocation " + std::to_string(n) + " of " +
                     std::to_string(perConnection));
        const std::uint64_t failedBefore = failedAllocationCount();
        ASSERT_TRUE(reconnect(n)) << "no connection after the failed one";
        EXPECT_EQ(failedAllocationCount(), failedBefore + 1);
        // The failed attempt monitored but never set up the link, and was closed and shut
        // down; the next one connected.
        const Names calls = sim().callNames();
        const Names failedAttempt = {"FT_init",
                                     "FT_getNumDevices",
                                     "FT_getDeviceList",
                                     "FT_createContext",
                                     "FT_connectDevice",
                                     "FT_startMonitoringDevice",
                                     "FT_stopMonitoringDevice",
                                     "FT_disconnectDevice",
                                     "FT_closeContext",
                                     "FT_terminate"};
        const auto at =
            std::search(calls.begin(), calls.end(), failedAttempt.begin(), failedAttempt.end());
        EXPECT_NE(at, calls.end()) << "no failed attempt in the log";
        EXPECT_EQ(calls.back(), "FT_setupUIlink");
    }
    ASSERT_EQ(plugin->startCapture(), Ok);
    EXPECT_TRUE(fingerGivesImage(5));
}

// ---- The host destroying the plugin from inside a callback ----------------------------------

enum class DestroyIn { SensorPlugged, FingerDown, Image, FingerUp, SensorUnplugged };

class DestroyFromCallback : public CaptureFaults,
                            public ::testing::WithParamInterface<DestroyIn> {};

// Shared with the hooks on the worker, which may still be running when a test body ends: kept
// outside any test's stack.
struct DestroyProbe {
    std::atomic<DestroyIn> where{DestroyIn::SensorPlugged};
    std::atomic<KyCaptureDP*> object{nullptr};
    std::atomic<bool> destroying{false}, destroyed{false};
    std::atomic<int> callbacksAfter{0};

    void at(bool matches) {
        if (destroying.load()) {
            callbacksAfter.fetch_add(1);
            return;
        }
        if (!matches)
            return;
        destroying.store(true);
        kyCaptureDestroy(object.load()->interfaceView());
        destroyed.store(true);
    }
};

TEST_P(DestroyFromCallback, TheLoopEndsClosesTheReaderAndTouchesNothingFreed) {
    static DestroyProbe probe;
    const DestroyIn where = GetParam();
    probe.where.store(where);
    probe.object.store(&plugin->object());
    probe.destroying.store(false);
    probe.destroyed.store(false);
    probe.callbacksAfter.store(0);
    KyCaptureDP* object = &plugin->object();
    const int eventsBefore = platform::liveEventCount();
    host.onStatusHook([p = &probe](const HostEvent& e) {
        p->at((p->where == DestroyIn::SensorPlugged && e.code == SensorPlugged) ||
              (p->where == DestroyIn::SensorUnplugged && e.code == SensorUnplugged));
    });
    host.onFingerHook([p = &probe](const HostEvent& e) {
        p->at((p->where == DestroyIn::FingerDown && e.code == FingerDown) ||
              (p->where == DestroyIn::FingerUp && e.code == FingerUp));
    });
    host.onImageHook([p = &probe](const HostEvent&) { p->at(p->where == DestroyIn::Image); });

    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged));
    if (where != DestroyIn::SensorPlugged) {
        ASSERT_EQ(object->startCapture("DPFP", &RecordingHost::finger, &RecordingHost::image, 0),
                  Ok);
        if (where == DestroyIn::SensorUnplugged) {
            sim().setPlugged(false);
        } else {
            sim().placeFinger(makeFrame(3));
            sim().liftFinger();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return probe.destroyed.load(); }));
    plugin->release(); // the object is gone; the fixture must not touch it

    // The worker closes the reader, shuts the library down and ends by itself.
    EXPECT_TRUE(waitUntil([&] { return sim().idle(); }))
        << "contexts " << sim().openContexts() << ", monitoring " << sim().monitoring()
        << ", FT_init depth " << sim().initDepth();
    EXPECT_TRUE(waitUntil([&] { return platform::liveEventCount() == eventsBefore; }));
    sim().placeFinger(makeFrame(4));
    sim().liftFinger();
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(probe.callbacksAfter.load(), 0) << "a callback came after the plugin was destroyed";
}

std::string destroyPointName(const ::testing::TestParamInfo<DestroyIn>& info) {
    static const char* const names[] = {"SensorPlugged", "FingerDown", "Image", "FingerUp",
                                        "SensorUnplugged"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachCallback, DestroyFromCallback,
                         ::testing::Values(DestroyIn::SensorPlugged, DestroyIn::FingerDown,
                                           DestroyIn::Image, DestroyIn::FingerUp,
                                           DestroyIn::SensorUnplugged),
                         destroyPointName);

} // namespace
} // namespace kycap::test
