// finalize on a host's window thread while a callback waits for that thread: the callback hands
// its data over with a message sent to the host's window (a common way to reach a UI), and the
// window thread calls finalize, or destroys the plugin, meanwhile. finalize's wait delivers the
// sent message, so both ends finish; a window procedure run by that wait may call operations or
// destroy the plugin. Windows only: elsewhere threads have no message queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/PluginTest.h"
#include "tests/support/ThreadMessages.h"
#include "tests/support/Wait.h"

namespace kycap::test {
namespace {

enum class Callback { Status, Finger, Image };
enum class Ending { Finalize, Destroy };
enum class InWindow { Nothing, Operations, Destroy };

struct Case {
    const char* name;
    Callback callback;
    Ending ending;
    InWindow inWindow;
};

const Case kCases[] = {
    {"StatusThenFinalize", Callback::Status, Ending::Finalize, InWindow::Nothing},
    {"FingerThenFinalize", Callback::Finger, Ending::Finalize, InWindow::Nothing},
    {"ImageThenFinalize", Callback::Image, Ending::Finalize, InWindow::Nothing},
    {"StatusThenDestroy", Callback::Status, Ending::Destroy, InWindow::Nothing},
    {"FingerThenDestroy", Callback::Finger, Ending::Destroy, InWindow::Nothing},
    {"ImageThenDestroy", Callback::Image, Ending::Destroy, InWindow::Nothing},
    {"FinalizeWindowCallsOperations", Callback::Finger, Ending::Finalize, InWindow::Operations},
    {"DestroyWindowCallsOperations", Callback::Finger, Ending::Destroy, InWindow::Operations},
    {"FinalizeWindowDestroys", Callback::Finger, Ending::Finalize, InWindow::Destroy},
};

// Shared with the callbacks (worker thread) and the window procedure (this thread).
std::atomic<int> sends{0};       // callbacks that asked to send
std::atomic<bool> inSend{false}; // set right before the one send
std::atomic<int> answered{0};    // sends that came back
std::atomic<KyCaptureBase*> target{nullptr};
std::atomic<bool> operationsCalled{false};
std::atomic<bool> operationsAsExpected{false};
std::atomic<bool> destroyedInWindow{false};

void sendFromCallback() {
    if (sends.fetch_add(1) != 0)
        return; // one send per run is enough
    if (sendToHostWindow(&inSend))
        answered.fetch_add(1);
}

// Once, for the sent message (not for the posted one the test dispatches afterwards).
void callOperations() {
    KyCaptureBase* const plugin = target.load();
    if (!plugin || operationsCalled.exchange(true))
        return;
    const char* info = nullptr;
    const CaptureResult answers[] = {
        plugin->startCapture("DPFP", nullptr, nullptr, 0), plugin->stopCapture("DPFP"),
        plugin->finalize(), plugin->initialize(nullptr), plugin->getSensorInfo("DPFP", &info)};
    const CaptureResult expected[] = {NotInitialized, NotInitialized, NotInitialized, WrongThread,
                                      NotSupported};
    operationsAsExpected.store(std::memcmp(answers, expected, sizeof answers) == 0 &&
                               std::strcmp(plugin->getName(), "DPFP") == 0);
}

void destroyInWindow() {
    if (KyCaptureBase* const plugin = target.exchange(nullptr)) {
        kyCaptureDestroy(plugin);
        destroyedInWindow.store(true);
    }
}

// A deadlock would hang the test run; this ends the process with a message instead.
class Watchdog {
  public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() {
        done_.store(true);
        thread_.join();
    }

  private:
    void watch() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!done_.load()) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "deadlock: finalize never returned\n");
                std::fflush(stderr);
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class FinalizeWait : public PluginTest, public testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!threadMessagesSupported())
            GTEST_SKIP() << "threads have no message queue on this system";
        ASSERT_TRUE(makeHostWindow());
        dispatchOwnMessages();
        sends.store(0);
        inSend.store(false);
        answered.store(0);
        operationsCalled.store(false);
        operationsAsExpected.store(false);
        destroyedInWindow.store(false);
        target.store(plugin->view());
    }
    void TearDown() override {
        onOwnWindowMessage(nullptr);
        PluginTest::TearDown();
    }
};

TEST_P(FinalizeWait, TheSentMessageIsDeliveredAndBothEndsFinish) {
    const Case c = GetParam();
    switch (c.inWindow) {
    case InWindow::Nothing:
        onOwnWindowMessage(nullptr);
        break;
    case InWindow::Operations:
        onOwnWindowMessage(&callOperations);
        break;
    case InWindow::Destroy:
        onOwnWindowMessage(&destroyInWindow);
        break;
    }
    const auto send = [](const HostEvent&) { sendFromCallback(); };
    if (c.callback == Callback::Status)
        host.onStatusHook(send);
    else if (c.callback == Callback::Finger)
        host.onFingerHook(send);
    else
        host.onImageHook(send);

    ASSERT_EQ(plugin->initialize(), Ok);
    if (c.callback != Callback::Status) {
        ASSERT_TRUE(host.waitForStatus(SensorPlugged));
        ASSERT_EQ(plugin->startCapture(), Ok);
        sim().placeFinger();
    }
    // The callback is at its send; whether the send enters before finalize's wait begins or
    // after, the wait delivers it.
    ASSERT_TRUE(waitUntil([] { return inSend.load(); })) << "the callback never sent";
    // A message the host posted to its own window stays queued for the host's own loop.
    ASSERT_TRUE(postMessageToOwnWindow());
    const int dispatchedBefore = dispatchedMessages();
    {
        const Watchdog watchdog;
        if (c.ending == Ending::Finalize) {
            EXPECT_EQ(view().finalize(), Ok);
        } else {
            kyCaptureDestroy(plugin->view());
        }
    }
    if (c.ending == Ending::Destroy || destroyedInWindow.load())
        plugin->release(); // the object is gone; the fixture must not touch it
    EXPECT_EQ(answered.load(), 1) << "the callback's send never came back";
    EXPECT_EQ(dispatchedMessages(), dispatchedBefore + 1) << "only the sent message is delivered";
    EXPECT_EQ(dispatchOwnMessages(), 1) << "the posted message was removed";
    if (c.inWindow == InWindow::Operations) {
        EXPECT_TRUE(operationsAsExpected.load())
            << "operations from the window procedure answered other than not initialised";
    }
    if (c.inWindow == InWindow::Destroy) {
        EXPECT_TRUE(destroyedInWindow.load());
    }
    EXPECT_TRUE(waitUntil([&] { return sim().idle(); }));
    if (c.ending == Ending::Finalize && !destroyedInWindow.load()) {
        EXPECT_EQ(plugin->initialize(), Ok) << "the plugin works on";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FinalizeWait, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kycap::test
