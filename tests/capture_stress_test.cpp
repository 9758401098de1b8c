// The capture engine under load: host threads and the worker racing through the shared state
// (clean under ThreadSanitizer), many connection cycles without a leak, and a steady stream of
// frames without a single allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/AllocationHooks.h"
#include "tests/support/Frames.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/PluginTest.h"

namespace kycap::test {
namespace {

class CaptureStress : public PluginTest {};

TEST_F(CaptureStress, HostThreadsAndTheWorkerRaceThroughPlugsFramesStartsAndStops) {
    const int eventsBefore = platform::liveEventCount();
    host.keepImages(false);
    KyCaptureDP* object = &plugin->object();
    // Callbacks, on the worker, stop and start capture now and then, as a host may.
    std::atomic<std::uint32_t> tick{0};
    host.onFingerHook([object, &tick](const HostEvent& e) {
        const std::uint32_t n = tick.fetch_add(1);
        if (e.code == FingerUp && n % 7 == 0)
            object->stopCapture("DPFP");
        if (e.code == FingerDown && n % 11 == 0)
            object->startCapture("DPFP", &RecordingHost::finger, &RecordingHost::image, n);
    });
    host.onStatusHook([object](const HostEvent& e) {
        if (e.code == SensorPlugged)
            object->startCapture("DPFP", &RecordingHost::finger, &RecordingHost::image, 0);
    });
    ASSERT_EQ(plugin->initialize(), Ok);

    const Clock::time_point end = Clock::now() + milliseconds(3000);
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    std::atomic<int> badAnswers{0};
    // A host thread starting and stopping capture.
    threads.emplace_back([&] {
        for (int i = 0; running.load(); ++i) {
            const CaptureResult start = object->startCapture(
                "DPFP", &RecordingHost::finger, i % 3 ? &RecordingHost::image : nullptr, i);
            if (start != Ok && start != AlreadyCapturing && start != UnknownSensor)
                badAnswers.fetch_add(1);
            std::this_thread::sleep_for(milliseconds(i % 5));
            const CaptureResult stop = object->stopCapture("DPFP");
            if (stop != Ok && stop != NotCapturing && stop != UnknownSensor)
                badAnswers.fetch_add(1);
        }
    });
    // A host thread asking about the sensor.
    threads.emplace_back([&] {
        while (running.load()) {
            const char* info = nullptr;
            const CaptureResult answer = object->getSensorInfo("DPFP", &info);
            if ((answer != NotSupported && answer != UnknownSensor) || info != nullptr)
                badAnswers.fetch_add(1);
            if (std::string(object->getName()) != "DPFP")
                badAnswers.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // The reader: frames most of the time, pulled and plugged again now and then.
    threads.emplace_back([&] {
        for (std::uint32_t i = 0; running.load(); ++i) {
            if (i % 60 == 59) {
                sim().setPlugged(false);
                std::this_thread::sleep_for(milliseconds(150));
                sim().setPlugged(true);
            }
            sim().placeFinger();
            std::this_thread::sleep_for(milliseconds(2));
            sim().liftFinger();
            if (i % 13 == 0)
                sim().signalSlot(3);
            std::this_thread::sleep_for(milliseconds(2));
        }
    });
    while (Clock::now() < end)
        std::this_thread::sleep_for(milliseconds(20));
    running.store(false);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(badAnswers.load(), 0);
    EXPECT_GT(host.imagesSeen(), 0u);

    // After the storm the plugin still works: the reader back, capture started, a finger gives
    // an image (the loop may be at any point of a connection or of its idle poll).
    sim().setPlugged(true);
    const std::uint64_t imagesBefore = host.imagesSeen();
    bool delivered = false;
    for (int attempt = 0; attempt < 20 && !delivered; ++attempt) {
        object->startCapture("DPFP", &RecordingHost::finger, &RecordingHost::image, 0);
        sim().placeFinger();
        delivered = host.waitForImagesSeen(imagesBefore + 1, milliseconds(500));
    }
    EXPECT_TRUE(delivered) << "no image after the storm";
    ASSERT_EQ(plugin->finalize(), Ok);
    EXPECT_TRUE(sim().idle());
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);
    for (const HostEvent& e : host.events())
        EXPECT_EQ(e.sensor, "DPFP");
}

TEST_F(CaptureStress, ManyConnectionCyclesLeaveNoHandleOrDescriptorBehind) {
    const int eventsBefore = platform::liveEventCount();
    const int descriptorsBefore = openDescriptors();
    host.keepImages(false);
    ASSERT_EQ(plugin->initialize(), Ok);
    // While initialised the plugin keeps two events of its own: the one finalize and
    // startCapture signal to end the loop's pauses, and the one the loop signals as it ends.
    const int initialised = eventsBefore + 2;
    constexpr int kCycles = 40;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(host.waitForStatus(SensorPlugged, cycle));
        EXPECT_EQ(platform::liveEventCount(), initialised + 5) << "one connection's events";
        ASSERT_EQ(plugin->startCapture(), Ok);
        sim().placeFinger();
        ASSERT_TRUE(host.waitForImagesSeen(static_cast<std::uint64_t>(cycle)));
        sim().setPlugged(false);
        ASSERT_TRUE(host.waitForStatus(SensorUnplugged, cycle));
        EXPECT_EQ(platform::liveEventCount(), initialised);
        EXPECT_EQ(sim().openContexts(), 0);
        sim().setPlugged(true);
    }
    ASSERT_TRUE(host.waitForStatus(SensorPlugged, kCycles + 1));
    ASSERT_EQ(plugin->finalize(), Ok);

    // The same again through whole initialise/finalise rounds.
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(plugin->initialize(), Ok);
        ASSERT_TRUE(host.waitForStatus(SensorPlugged, kCycles + 2 + round));
        ASSERT_EQ(plugin->finalize(), Ok);
    }
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);
    EXPECT_TRUE(sim().idle());
    if (descriptorsBefore >= 0) {
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
    }
}

TEST_F(CaptureStress, AThousandFramesAllocateNothingOnTheWorker) {
    if (!allocationHooksActive())
        GTEST_SKIP() << allocationHooksInactiveReason();
    host.keepEvents(false);
    // The worker's own allocation count, read inside the image callback (on the worker).
    static std::atomic<std::uint64_t> workerAllocations[2];
    static std::atomic<std::uint64_t> imagesCounted{0};
    static std::atomic<bool> measured{false};
    constexpr std::uint64_t kWarmUp = 50, kFrames = 1000;
    imagesCounted.store(0);
    measured.store(false);
    host.onImageHook([](const HostEvent&) {
        const std::uint64_t n = imagesCounted.fetch_add(1) + 1;
        if (n == kWarmUp)
            workerAllocations[0].store(threadAllocationCount());
        if (n == kWarmUp + kFrames) {
            workerAllocations[1].store(threadAllocationCount());
            measured.store(true);
        }
    });
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_TRUE(waitUntil([&] { return host.callbacksSeen() >= 1; })); // SensorPlugged
    ASSERT_EQ(plugin->startCapture(), Ok);

    const std::vector<std::uint8_t> frames[2] = {makeFrame(1), makeFrame(2)};
    for (std::uint64_t n = 1; n <= kWarmUp + kFrames; ++n) {
        // The reader library's call log only grows into the room it already has.
        if (n % 32 == 0)
            sim().clearLog();
        sim().placeFinger(frames[n % 2]);
        ASSERT_TRUE(host.waitForImagesSeen(n)) << "frame " << n;
    }
    // The last image's hook may still be running when the counter says it arrived.
    ASSERT_TRUE(waitUntil([&] { return measured.load(); }));
    EXPECT_EQ(workerAllocations[1].load() - workerAllocations[0].load(), 0u)
        << "allocations on the worker across " << kFrames << " frames";
}

} // namespace
} // namespace kycap::test
