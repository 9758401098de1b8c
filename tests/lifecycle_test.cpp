// initialize and finalize: their answers in every state, what a failed initialize leaves
// behind (nothing), what finalize waits for (the end of the capture loop, after which no
// callback arrives), finalize refused on the worker thread, and destruction of a plugin that
// is still initialised.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/KyCaptureDP.h"
#include "platform/platform.h"
#include "tests/support/AllocationHooks.h"
#include "tests/support/Frames.h"
#include "tests/support/PluginStates.h"
#include "tests/support/PluginTest.h"
#include "tests/support/SimReader.h"
#include "tests/support/ThreadStartBlocker.h"
#include "tests/support/Wait.h"

namespace {

namespace p = kycap::platform;
using kycap::KyCaptureDP;
using kycap::test::enterState;
using kycap::test::HostEvent;
using kycap::test::PluginState;
using kycap::test::readerReleased;
using kycap::test::RecordingHost;
using kycap::test::SimReader;

// Lets the simulator produce events for a while and answers whether any callback arrived.
bool callbackArrivesWithin(const SimReader& sim, std::uint32_t ms) {
    const RecordingHost& host = RecordingHost::instance();
    const std::uint64_t before = host.callbacksSeen();
    sim.placeFinger();
    sim.setPlugged(false);
    sim.setPlugged(true);
    p::sleepMs(ms);
    sim.liftFinger();
    return host.callbacksSeen() != before;
}

// Runs before any test that loads the simulator (this process must not have the reader library
// yet), so it comes first in this file: the Windows suite runs every test in one process.
TEST(LifecycleWithoutReader, InitializeFailsUntilTheReaderLibraryIsThere) {
    KYCAP_SKIP_WITHOUT_SIM();
    if (p::findLoadedModule(p::kReaderLibraryName))
        GTEST_SKIP() << "an earlier test in this process has loaded the reader library";
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    KyCaptureDP* plugin = KyCaptureDP::create();
    ASSERT_NE(plugin, nullptr);
    KyCaptureBase& view = *plugin->interfaceView();
    const int events = p::liveEventCount();

    EXPECT_EQ(view.initialize(&RecordingHost::status), LibraryLoadFailed);
    EXPECT_EQ(view.finalize(), NotInitialized) << "a failed initialize leaves it uninitialised";
    EXPECT_EQ(view.initialize(&RecordingHost::status), LibraryLoadFailed) << "may be retried";
    EXPECT_EQ(p::liveEventCount(), events);

    // Now the library is there (loaded by its path, so the plugin finds it by name).
    const SimReader* sim = SimReader::get();
    ASSERT_NE(sim, nullptr) << SimReader::error();
    sim->reset();
    EXPECT_EQ(view.initialize(&RecordingHost::status), Ok);
    EXPECT_TRUE(host.waitForEvent(SensorPlugged, 1));
    EXPECT_EQ(view.finalize(), Ok);
    EXPECT_TRUE(readerReleased(*sim, events));
    kyCaptureDestroy(&view);
    sim->reset();
}

class Lifecycle : public kycap::test::PluginTest {};

// ---- The host calling the plugin from inside a callback -------------------------------------

// finalize from each kind of callback is refused and the events keep coming; from inside
// SensorPlugged, startCapture is also called and takes effect, at each connection.
struct CallPoint {
    const char* name;
    HostEvent::Kind kind;
    int code; // 0 for the image
};

void PrintTo(const CallPoint& point, std::ostream* out) {
    *out << point.name;
}

const CallPoint kCallPoints[] = {
    {"SensorPlugged", HostEvent::Status, SensorPlugged},
    {"FingerDown", HostEvent::Finger, FingerDown},
    {"Image", HostEvent::Image, 0},
    {"FingerUp", HostEvent::Finger, FingerUp},
    {"SensorUnplugged", HostEvent::Status, SensorUnplugged},
};

class CallFromCallback : public kycap::test::PluginTest,
                         public testing::WithParamInterface<CallPoint> {
  protected:
    // Written by the hook on the worker thread; read once the hook has run (hookRuns) or after
    // finalize. Members, so that a hook still running after a failed assertion finds them.
    std::vector<CaptureResult> answers;
    std::atomic<int> hookRuns{0};
};

TEST_P(CallFromCallback, FinalizeIsRefusedAndEventsKeepComing) {
    const CallPoint point = GetParam();
    const bool inPlugged = point.kind == HostEvent::Status && point.code == SensorPlugged;
    KyCaptureBase* view = plugin->view();
    const RecordingHost::Hook hook = [this, view, point, inPlugged](const HostEvent& e) {
        if (e.kind != point.kind || e.code != point.code)
            return;
        answers.push_back(view->finalize());
        if (inPlugged)
            answers.push_back(
                view->startCapture("DPFP", &RecordingHost::finger, &RecordingHost::image, 0));
        hookRuns.fetch_add(1);
    };
    host.onStatusHook(hook);
    host.onFingerHook(hook);
    host.onImageHook(hook);

    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged));
    if (inPlugged)
        ASSERT_TRUE(kycap::test::waitUntil([&] { return hookRuns.load() == 1; }));
    else
        ASSERT_EQ(plugin->startCapture(), Ok);

    // Capture runs on (and, started inside SensorPlugged, has taken effect).
    const std::vector<std::uint8_t> frame = kycap::test::makeFrame(51);
    sim().placeFinger(frame);
    EXPECT_TRUE(host.waitForFinger(FingerDown));
    ASSERT_TRUE(host.waitForImages(1));
    const std::vector<HostEvent> events = host.events();
    const auto image = std::find_if(events.begin(), events.end(),
                                    [](const HostEvent& e) { return e.kind == HostEvent::Image; });
    ASSERT_NE(image, events.end());
    EXPECT_TRUE(image->pixels == kycap::test::expectedImage(frame));
    sim().liftFinger();
    EXPECT_TRUE(host.waitForFinger(FingerUp));
    sim().setPlugged(false);
    EXPECT_TRUE(host.waitForStatus(SensorUnplugged));
    sim().setPlugged(true);
    EXPECT_TRUE(host.waitForStatus(SensorPlugged, 2)) << "the search goes on";
    // The hook runs after the event has been recorded; finalize must not overtake it.
    const int runs = inPlugged ? 2 : 1;
    EXPECT_TRUE(kycap::test::waitUntil([&] { return hookRuns.load() == runs; }));

    EXPECT_EQ(plugin->finalize(), Ok);
    const std::vector<CaptureResult> expected =
        inPlugged ? std::vector<CaptureResult>{WrongThread, Ok, WrongThread, Ok}
                  : std::vector<CaptureResult>{WrongThread};
    EXPECT_EQ(answers, expected);
}

INSTANTIATE_TEST_SUITE_P(EachCallback, CallFromCallback, testing::ValuesIn(kCallPoints),
                         [](const testing::TestParamInfo<CallPoint>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Lifecycle, DestroyingAnInitialisedPluginFinalisesItFirst) {
    const int events = p::liveEventCount();
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Capturing));
    sim().placeFinger();
    ASSERT_TRUE(host.waitForEvent(FingerDown, 1));

    kyCaptureDestroy(plugin->view());
    plugin->release();
    // The capture loop has ended and given the reader back before the object went.
    EXPECT_TRUE(readerReleased(sim(), events));
    // (Under AddressSanitizer, a loop still running on the freed buffers would be caught.)
    EXPECT_FALSE(callbackArrivesWithin(sim(), 300));
}

// A callback destroys the plugin while a host thread is in finalize. The callback waits until
// finalize has begun (stopCapture answers NotInitialized from then on), then a varying while
// longer, so that over the runs the destruction meets finalize before its wait, in it and as
// it ends. finalize answers Ok, the object is gone afterwards and the reader is given back;
// AddressSanitizer and ThreadSanitizer catch a touch of the freed object or its events.
struct DestroyWhileFinalizing {
    std::atomic<KyCaptureBase*> target{nullptr};
    std::atomic<int> delaySpins{0};
    std::atomic<bool> entered{false}, destroyed{false};

    void atPlugged() {
        KyCaptureBase* const plugin = target.exchange(nullptr);
        if (!plugin)
            return;
        entered.store(true);
        const auto deadline = kycap::test::Clock::now() + kycap::test::kTimeout;
        while (plugin->stopCapture("DPFP") != NotInitialized &&
               kycap::test::Clock::now() < deadline)
            std::this_thread::yield();
        for (int i = delaySpins.load(); i > 0; --i)
            std::this_thread::yield();
        kyCaptureDestroy(plugin);
        destroyed.store(true);
    }
};

TEST_F(Lifecycle, ACallbackDestroyingThePluginDuringFinalizeIsHeldBackUntilItEnds) {
    static DestroyWhileFinalizing probe; // the hook may outlive a failed test body
    host.onStatusHook([](const HostEvent& e) {
        if (e.code == SensorPlugged)
            probe.atPlugged();
    });
    const int events = p::liveEventCount();
    for (int run = 0; run < 60 && !HasFailure(); ++run) {
        SCOPED_TRACE(run);
        probe.entered.store(false);
        probe.destroyed.store(false);
        probe.delaySpins.store(run % 20);
        probe.target.store(plugin->view());
        ASSERT_EQ(plugin->initialize(), Ok);
        ASSERT_TRUE(kycap::test::waitUntil([] { return probe.entered.load(); }));
        EXPECT_EQ(view().finalize(), Ok);
        EXPECT_TRUE(kycap::test::waitUntil([] { return probe.destroyed.load(); }));
        plugin->release(); // the object is gone; the fixture must not touch it
        EXPECT_TRUE(readerReleased(sim(), events));
        // As between tests: the reader library keeps its display link across FT_terminate,
        // and would fetch the next object's buffer through the link of the one just freed.
        sim().reset();
        plugin = std::make_unique<kycap::test::Plugin>();
    }
}

// initialize again, then finalize twice, from each state.
struct LifecycleCase {
    PluginState state;
    CaptureResult initialize; // what a (further) initialize answers in that state
};

void PrintTo(const LifecycleCase& c, std::ostream* out) {
    *out << c.state;
}

const LifecycleCase kCases[] = {
    {PluginState::Fresh, Ok}, // then finalize at once, before the loop has done anything
    {PluginState::Searching, AlreadyInitialized},
    {PluginState::Ready, AlreadyInitialized},
    {PluginState::Capturing, AlreadyInitialized},
    {PluginState::Lost, AlreadyInitialized},
    {PluginState::Finalized, Ok}, // initialised anew
};

class LifecycleInState : public kycap::test::PluginTest,
                         public testing::WithParamInterface<LifecycleCase> {};

TEST_P(LifecycleInState, InitializeAndFinalizeAnswerForTheState) {
    const LifecycleCase& c = GetParam();
    const int events = p::liveEventCount();
    if (c.state == PluginState::Fresh) {
        EXPECT_EQ(view().finalize(), NotInitialized);
    }
    ASSERT_TRUE(enterState(view(), sim(), c.state));
    const int initDepth = sim().initDepth();
    const kycap::test::AllocationCounter allocations;
    const CaptureResult answer = view().initialize(&RecordingHost::status);
    const std::uint64_t allocated = allocations.allocationsOnThisThread();
    EXPECT_EQ(answer, c.initialize);
    if (c.initialize == AlreadyInitialized && kycap::test::allocationHooksActive()) {
        EXPECT_EQ(allocated, 0u) << "a second holder was made";
    }
    if (c.state == PluginState::Finalized) {
        EXPECT_TRUE(host.waitForEvent(SensorPlugged, 2)) << "the new loop connects again";
    } else if (c.initialize == AlreadyInitialized &&
               (c.state == PluginState::Ready || c.state == PluginState::Capturing)) {
        // Connected, the loop keeps the library started; while it searches (Searching, Lost)
        // its own attempts start and stop it at every pass, so the depth says nothing there.
        EXPECT_EQ(sim().initDepth(), initDepth) << "the reader library was started again";
    }

    EXPECT_EQ(view().finalize(), Ok);
    EXPECT_TRUE(readerReleased(sim(), events));
    EXPECT_FALSE(callbackArrivesWithin(sim(), 300)) << "a callback came after finalize";
    EXPECT_EQ(view().finalize(), NotInitialized);
    if (c.state != PluginState::Fresh && c.state != PluginState::Searching) {
        // Connected once: the identifier passes, the state check fails.
        EXPECT_EQ(view().startCapture("DPFP", &RecordingHost::finger, nullptr, 0), NotInitialized);
    }
    EXPECT_STREQ(view().getName(), "DPFP");
}

INSTANTIATE_TEST_SUITE_P(States, LifecycleInState, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LifecycleCase>& info) {
                             return std::string(kycap::test::stateName(info.param.state));
                         });

class LifecycleFailures : public kycap::test::PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (!IsSkipped() && !kycap::test::allocationHooksActive())
            GTEST_SKIP() << kycap::test::allocationHooksInactiveReason();
    }
};

// Fails each allocation of initialize in turn, until initialize needs no more.
TEST_F(LifecycleFailures, AnAllocationFailureInInitializeLeavesNothingBehind) {
    const int events = p::liveEventCount();
    std::vector<CaptureResult> answers;
    for (std::uint64_t n = 1; n < 100; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        CaptureResult answer;
        std::int64_t live;
        bool failed;
        {
            const kycap::test::AllocationCounter counter;
            kycap::test::FailAllocation fail(n);
            answer = view().initialize(&RecordingHost::status);
            failed = fail.happened();
            live = counter.live();
        }
        // Once initialize needs fewer allocations than n, the armed failure may hit the worker
        // thread instead, whose connection attempt then fails and is retried.
        if (answer == Ok)
            break;
        answers.push_back(answer);
        EXPECT_TRUE(failed);
        EXPECT_EQ(live, 0) << "blocks left behind";
        EXPECT_EQ(view().finalize(), NotInitialized);
        EXPECT_TRUE(readerReleased(sim(), events));
    }
    // The reader library holder first, then the worker thread holder.
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.front(), LibraryLoadFailed);
    EXPECT_EQ(answers.back(), ThreadStartFailed);
    ASSERT_TRUE(host.waitForEvent(SensorPlugged, 1)) << "the plugin works after all that";
    EXPECT_EQ(view().finalize(), Ok);
}

// One frame through the plugin: the image it delivers for it, or an empty one.
std::vector<std::uint8_t> imageOf(const SimReader& sim, std::uint32_t seed) {
    RecordingHost& host = RecordingHost::instance();
    const int before = host.imageCount();
    sim.placeFinger(kycap::test::makeFrame(seed));
    if (!host.waitForImages(before + 1))
        return {};
    sim.liftFinger();
    for (const HostEvent& e : host.events())
        if (e.kind == HostEvent::Image && e.pixels.size() == 355u * 390u)
            return e.pixels; // the first of them: there is one
    return {};
}

// Loading the module builds nothing heavy, and neither does initialize on the host's thread:
// the correction plan (about 3.3 MB) is built by the worker before its first connection
// attempt, and kept for the object's life, so a later initialize builds none. Its memory may be
// refused: initialize still succeeds, and images come out of the literal form, byte for byte
// the same.
TEST_F(LifecycleFailures, ThePlanIsBuiltOnceByTheWorkerAndMayBeRefused) {
    // The allocations of initialize are all needed; the first one after them is the worker's
    // first, the plan's, which is made before the connection that SensorPlugged reports.
    std::uint64_t planAllocation = 0;
    for (std::uint64_t n = 1; n < 100 && planAllocation == 0; ++n) {
        kycap::test::FailAllocation fail(n);
        const CaptureResult answer = view().initialize(&RecordingHost::status);
        if (answer != Ok)
            continue;
        ASSERT_TRUE(host.waitForEvent(SensorPlugged, 1));
        ASSERT_TRUE(fail.happened()) << "every allocation of initialize is needed";
        planAllocation = n;
    }
    ASSERT_NE(planAllocation, 0u) << "no allocation of initialize may fail";
    ASSERT_EQ(plugin->startCapture(), Ok);
    const std::vector<std::uint8_t> expected =
        kycap::test::expectedImage(kycap::test::makeFrame(41));
    EXPECT_EQ(imageOf(sim(), 41), expected) << "without the plan";
    ASSERT_EQ(view().finalize(), Ok);

    // The next initialize builds the plan, on the worker; the one after it finds it built.
    std::uint64_t onHostThread[2], untilPlugged[2];
    for (int round = 0; round < 2; ++round) {
        host.reset();
        const kycap::test::AllocationCounter counter;
        ASSERT_EQ(view().initialize(&RecordingHost::status), Ok);
        onHostThread[round] = counter.allocationsOnThisThread();
        ASSERT_TRUE(host.waitForEvent(SensorPlugged, 1));
        untilPlugged[round] = counter.allocations();
        ASSERT_EQ(plugin->startCapture(), Ok);
        EXPECT_EQ(imageOf(sim(), 42), kycap::test::expectedImage(kycap::test::makeFrame(42)));
        ASSERT_EQ(view().finalize(), Ok);
    }
    EXPECT_EQ(onHostThread[0], onHostThread[1]) << "the host's thread builds no plan";
    EXPECT_EQ(untilPlugged[1] + 1, untilPlugged[0]) << "the plan built again";
}

TEST_F(LifecycleFailures, AnAllocationFailureInConstructionGivesNoObject) {
    int failures = 0;
    for (std::uint64_t n = 1; n < 100; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        KyCaptureDP* made;
        std::int64_t live;
        bool failed;
        {
            const kycap::test::AllocationCounter counter;
            kycap::test::FailAllocation fail(n);
            made = KyCaptureDP::create();
            live = counter.live();
            failed = fail.happened();
        }
        if (!failed) {
            EXPECT_NE(made, nullptr);
            if (made)
                kyCaptureDestroy(made->interfaceView());
            break;
        }
        ++failures;
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(live, 0) << "blocks left behind";
        if (made)
            kyCaptureDestroy(made->interfaceView());
    }
    // The object itself and each of its two buffers (the information text is a constant).
    EXPECT_EQ(failures, 3);
}

TEST_F(Lifecycle, AThreadThatCannotStartFailsInitializeAndUndoesIt) {
    const int events = p::liveEventCount();
    const kycap::test::AllocationCounter allocations;
    CaptureResult answer;
    {
        kycap::test::ThreadStartBlocker blocker;
        if (!blocker.active())
            GTEST_SKIP() << "thread creation cannot be made to fail here: " << blocker.reason();
        answer = view().initialize(&RecordingHost::status);
        blocker.release();
        // Where the blocker takes all free memory, the holders' small blocks usually still come
        // from the heap's free space; if not, the test proves nothing.
        if (blocker.blocksAllocations() && answer == LibraryLoadFailed)
            GTEST_SKIP() << "memory ran out before the thread could be started";
    }
    EXPECT_EQ(answer, ThreadStartFailed);
    EXPECT_EQ(view().finalize(), NotInitialized);
    EXPECT_TRUE(readerReleased(sim(), events));
    if (kycap::test::allocationHooksActive()) {
        EXPECT_EQ(allocations.live(), 0) << "the holders were not both destroyed";
    }
    EXPECT_EQ(view().initialize(&RecordingHost::status), Ok) << "may be retried";
    EXPECT_TRUE(host.waitForEvent(SensorPlugged, 1));
    EXPECT_EQ(view().finalize(), Ok);
}

} // namespace
